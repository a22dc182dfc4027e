#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Marten {

/// What a search knows of each node: whether it has reached it (found a
/// path into it) or settled it (taken it off the queue with such a path), the
/// cost of that path and its last edge. They sit side by side, so a
/// relaxation touches one place per node. The records belong to the search
/// that made them: allocated, all unreached, when it is constructed, and
/// freed with it.
template <class EdgeType>
class SearchVisits {
public:
    explicit SearchVisits(std::size_t size) : m_visits(size) {}

    bool IsReached(std::size_t index) const { return m_visits[index].m_state != UNREACHED; }
    bool IsSettled(std::size_t index) const { return m_visits[index].m_state == SETTLED; }
    /// The last edge of the best path into a reached node.
    const EdgeType* GetEdge(std::size_t index) const { return m_visits[index].m_edge; }
    /// The cost of the best path into a reached node, or the cost given by
    /// SetCost.
    int GetCost(std::size_t index) const { return m_visits[index].m_cost; }

    /// Sets the cost of a node that is not reached (the source).
    void SetCost(std::size_t index, int cost) { m_visits[index].m_cost = cost; }
    void Reach(std::size_t index, const EdgeType* edge, int cost) { m_visits[index] = Visit{edge, cost, REACHED}; }
    /// A cheaper path into a reached node.
    void Improve(std::size_t index, const EdgeType* edge, int cost) {
        m_visits[index].m_edge = edge;
        m_visits[index].m_cost = cost;
    }
    void Settle(std::size_t index) { m_visits[index].m_state = SETTLED; }

private:
    enum State : std::uint8_t { UNREACHED, REACHED, SETTLED };

    struct Visit {
        const EdgeType* m_edge = nullptr;
        int m_cost = 0;
        State m_state = UNREACHED;
    };

    std::vector<Visit> m_visits;
};

}  // namespace Marten
