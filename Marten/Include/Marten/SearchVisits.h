#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Marten {

/// What a search knows of each node besides its costs: whether it has
/// reached it (found a path into it) or settled it (taken it off the queue
/// with such a path), and the last edge of that path. A node is reached
/// exactly when it has an edge, so the first pop of the source, which has
/// none, leaves it unsettled until an edge back into it queues it again.
/// The records belong to the search that made them: allocated, all
/// unreached, when it is constructed, and freed with it.
template <class EdgeType>
class SearchVisits {
public:
    explicit SearchVisits(std::size_t size) : m_visits(size, 0) {}

    bool IsReached(std::size_t index) const { return m_visits[index] != 0; }
    bool IsSettled(std::size_t index) const { return (m_visits[index] & kSettled) != 0; }
    /// The last edge of the best path into a reached node.
    const EdgeType* GetEdge(std::size_t index) const {
        return reinterpret_cast<const EdgeType*>(m_visits[index] & ~kSettled);
    }

    /// A path into the node, first or cheaper; edge is never null.
    void Reach(std::size_t index, const EdgeType* edge) { m_visits[index] = reinterpret_cast<std::uintptr_t>(edge); }
    void Settle(std::size_t index) { m_visits[index] |= kSettled; }

private:
    // One word per node, so that a million-node search clears and walks
    // half the memory a pointer and a separate mark would take: the edge's
    // address, whose lowest bit is free since edges are aligned, carries the
    // settled mark.
    static_assert(alignof(EdgeType) >= 2);
    static constexpr std::uintptr_t kSettled = 1;

    std::vector<std::uintptr_t> m_visits;
};

}  // namespace Marten
