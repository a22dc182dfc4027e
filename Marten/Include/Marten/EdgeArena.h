#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

namespace Marten {

/// Memory for a graph's edge list entries, handed out in order from large
/// blocks. Nothing is freed one entry at a time: Reset() makes every block
/// available again (the caller must have destroyed what lived there), so a
/// graph rebuilt for every round reuses the same warm pages.
/// The first kGroupSize entries of one list share a group of slots, taken
/// when its first entry is allocated; a search that walks a node's edges then
/// reads one place, even when the entries were added at different times.
class EdgeArena {
public:
    static constexpr std::size_t kGroupSize = 4;

    EdgeArena() = default;
    EdgeArena(const EdgeArena&) = delete;
    EdgeArena& operator=(const EdgeArena&) = delete;

    /// Tells the arena that its next allocation is entry position (counted
    /// from 0) of the list of node owner. Without it, allocations are served
    /// in order.
    void ExpectEntry(int owner, std::size_t position) {
        m_nextOwner = owner;
        m_nextPosition = position;
    }

    /// size bytes aligned to alignment (at most alignof(std::max_align_t)).
    void* Allocate(std::size_t size, std::size_t alignment) {
        const int owner = m_nextOwner;
        m_nextOwner = -1;
        if (owner < 0 || m_nextPosition >= kGroupSize) {
            return Bump(size, alignment);
        }
        const auto slot = static_cast<std::size_t>(owner);
        if (slot >= m_groups.size()) {
            m_groups.resize(std::max(slot + 1, 2 * m_groups.size()), nullptr);
        }
        std::byte*& group = m_groups[slot];
        if (m_nextPosition == 0) {
            group = static_cast<std::byte*>(Bump(size * kGroupSize, alignment));
        } else if (group == nullptr) {
            return Bump(size, alignment);
        }
        return group + m_nextPosition * size;
    }

    /// Makes every block available again, keeping them allocated.
    void Reset() {
        m_blocksInUse = 0;
        m_used = 0;
        m_nextOwner = -1;
        std::fill(m_groups.begin(), m_groups.end(), nullptr);
    }

private:
    // Blocks grow from small, so a small graph takes little, to a size where
    // a large graph needs few of them.
    static constexpr std::size_t kFirstBlockBytes = std::size_t{1} << 14;
    static constexpr std::size_t kLargestBlockBytes = std::size_t{1} << 20;

    struct Block {
        std::unique_ptr<std::byte[]> m_bytes;
        std::size_t m_size;
    };

    void* Bump(std::size_t size, std::size_t alignment) {
        std::size_t offset = (m_used + alignment - 1) / alignment * alignment;
        if (m_blocksInUse == 0 || offset + size > m_blocks[m_blocksInUse - 1].m_size) {
            StartBlock(size);
            offset = 0;
        }
        m_used = offset + size;
        return m_blocks[m_blocksInUse - 1].m_bytes.get() + offset;
    }

    // Moves on to the next kept block that can hold size bytes, or adds one.
    void StartBlock(std::size_t size) {
        while (m_blocksInUse < m_blocks.size() && m_blocks[m_blocksInUse].m_size < size) {
            ++m_blocksInUse;
        }
        if (m_blocksInUse == m_blocks.size()) {
            const std::size_t grown =
                m_blocks.empty() ? kFirstBlockBytes : std::min(2 * m_blocks.back().m_size, kLargestBlockBytes);
            const std::size_t bytes = std::max(size, grown);
            m_blocks.push_back(Block{std::make_unique_for_overwrite<std::byte[]>(bytes), bytes});
        }
        ++m_blocksInUse;
        m_used = 0;
    }

    std::vector<Block> m_blocks;
    std::size_t m_blocksInUse = 0;
    std::size_t m_used = 0;
    // Per node, its list's group of slots; null before its first entry.
    std::vector<std::byte*> m_groups;
    int m_nextOwner = -1;
    std::size_t m_nextPosition = 0;
};

/// A standard allocator over an EdgeArena; without an arena it uses the
/// global heap. Copies of a container made by its user get the heap, so they
/// outlive the arena and the graph that owns it.
template <class T>
class EdgeAllocator {
public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::false_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::false_type;

    EdgeAllocator() = default;
    explicit EdgeAllocator(EdgeArena* arena) : m_arena(arena) {}
    template <class U>
    EdgeAllocator(const EdgeAllocator<U>& other) : m_arena(other.GetArena()) {}

    T* allocate(std::size_t count) {
        if (m_arena == nullptr) {
            return std::allocator<T>().allocate(count);
        }
        return static_cast<T*>(m_arena->Allocate(count * sizeof(T), alignof(T)));
    }

    void deallocate(T* pointer, std::size_t count) {
        if (m_arena == nullptr) {
            std::allocator<T>().deallocate(pointer, count);
        }
    }

    EdgeAllocator select_on_container_copy_construction() const { return EdgeAllocator(); }

    EdgeArena* GetArena() const { return m_arena; }

    template <class U>
    bool operator==(const EdgeAllocator<U>& other) const {
        return m_arena == other.GetArena();
    }

private:
    EdgeArena* m_arena = nullptr;
};

}  // namespace Marten
