#pragma once

#include "Marten/Assert.h"
#include "Marten/SearchScratch.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace Marten {

/// A binary min-heap of node indices whose keys live outside the queue: the
/// key of node i is keys[i], read when i is inserted and again when the caller
/// reports with DecreaseKey that it lowered the key of a queued node. Ties keep their order of
/// arrival where the heap allows: an entry never rises above a parent, nor
/// sinks below a child, with an equal key.
/// The queue keeps a reference to keys, which must outlive it.
class IndexedPriorityQueue {
public:
    /// A queue for node indices 0 to maxSize - 1. maxSize is clamped to
    /// 0..keys.size() so no key outside keys is ever read.
    IndexedPriorityQueue(std::vector<int>& keys, int maxSize);

    bool IsEmpty() const { return m_size == 0; }

    /// Queues index. An index outside 0..maxSize - 1, or one already queued,
    /// is ignored.
    void Insert(int index);

    /// Removes and returns the queued index with the smallest key; -1 when the
    /// queue is empty.
    int PopMin();

    /// Restores the heap order after the key of a queued index was lowered.
    /// An index that is not queued is ignored.
    void DecreaseKey(int index);

private:
    // A heap entry carries a copy of its key so that comparisons read the
    // heap alone; Insert and DecreaseKey take the copy from keys.
    struct Entry {
        int m_key;
        int m_index;
    };

    bool IsQueued(int index) const;
    void Place(int position, const Entry& entry);
    void SiftUp(int position);
    void SiftDown(int position, int count);

    std::vector<int>& m_keys;
    int m_maxSize;
    // Borrowed memory whose old contents stay: a position or an entry counts
    // only when the two arrays agree and the position is in use.
    Scratch<Entry> m_heap;
    Scratch<int> m_invHeap;
    int m_size = 0;
};

// The operations below run once or more per settled node of a search, so
// they are defined here where the searches' loops can inline them. The sifts
// move the travelling entry through a hole instead of swapping at every
// level; they compare the same keys, so the order they leave is the same.

inline bool IndexedPriorityQueue::IsQueued(int index) const {
    const int position = m_invHeap[static_cast<std::size_t>(index)];
    return position >= 1 && position <= m_size && m_heap[static_cast<std::size_t>(position)].m_index == index;
}

inline void IndexedPriorityQueue::Place(int position, const Entry& entry) {
    m_heap[static_cast<std::size_t>(position)] = entry;
    m_invHeap[static_cast<std::size_t>(entry.m_index)] = position;
}

// An entry never rises above a parent with an equal key.
inline void IndexedPriorityQueue::SiftUp(int position) {
    const Entry entry = m_heap[static_cast<std::size_t>(position)];
    while (position > 1) {
        const int parent = position / 2;
        const Entry& above = m_heap[static_cast<std::size_t>(parent)];
        if (above.m_key <= entry.m_key) {
            break;
        }
        Place(position, above);
        position = parent;
    }
    Place(position, entry);
}

// An entry never sinks below a child with an equal key; on equal children
// the left one is taken.
inline void IndexedPriorityQueue::SiftDown(int position, int count) {
    const Entry entry = m_heap[static_cast<std::size_t>(position)];
    while (2 * position <= count) {
        int child = 2 * position;
        if (child < count &&
            m_heap[static_cast<std::size_t>(child)].m_key > m_heap[static_cast<std::size_t>(child + 1)].m_key) {
            ++child;
        }
        const Entry& below = m_heap[static_cast<std::size_t>(child)];
        if (entry.m_key <= below.m_key) {
            break;
        }
        Place(position, below);
        position = child;
    }
    Place(position, entry);
}

inline void IndexedPriorityQueue::Insert(int index) {
    if (index < 0 || index >= m_maxSize || IsQueued(index)) {
        return;
    }
    ++m_size;
    Place(m_size, Entry{m_keys[static_cast<std::size_t>(index)], index});
    SiftUp(m_size);
}

// The last entry takes the root's place and sinks; the root leaves the heap.
inline int IndexedPriorityQueue::PopMin() {
    if (m_size == 0) {
        return -1;
    }
    const int index = m_heap[1].m_index;
    // The inverse index follows every move of an entry.
    MARTEN_ASSERT(m_invHeap[static_cast<std::size_t>(index)] == 1);
    const Entry last = m_heap[static_cast<std::size_t>(m_size)];
    --m_size;
    if (m_size > 0) {
        Place(1, last);
        SiftDown(1, m_size);
    }
    return index;
}

inline void IndexedPriorityQueue::DecreaseKey(int index) {
    if (index < 0 || index >= m_maxSize || !IsQueued(index)) {
        return;
    }
    const int position = m_invHeap[static_cast<std::size_t>(index)];
    // Sifting only up keeps the heap in order for a key that fell, not for one that rose.
    MARTEN_ASSERT(m_keys[static_cast<std::size_t>(index)] <= m_heap[static_cast<std::size_t>(position)].m_key);
    m_heap[static_cast<std::size_t>(position)].m_key = m_keys[static_cast<std::size_t>(index)];
    SiftUp(position);
}

}  // namespace Marten
