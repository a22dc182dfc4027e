#pragma once

namespace Marten {

/// A directed edge between two node indices with an integer traversal cost.
/// A default-constructed edge goes from 0 to 0 with cost 1.
class GraphEdge {
public:
    GraphEdge() = default;
    GraphEdge(int from, int to, int cost) : m_from(from), m_to(to), m_cost(cost) {}
    virtual ~GraphEdge() = default;

    GraphEdge(const GraphEdge&) = default;
    GraphEdge& operator=(const GraphEdge&) = default;
    GraphEdge(GraphEdge&&) = default;
    GraphEdge& operator=(GraphEdge&&) = default;

    int GetFrom() const { return m_from; }
    int GetTo() const { return m_to; }
    int GetCost() const { return m_cost; }
    void SetFrom(int from) { m_from = from; }
    void SetTo(int to) { m_to = to; }
    void SetCost(int cost) { m_cost = cost; }

protected:
    int m_from = 0;
    int m_to = 0;
    int m_cost = 1;
};

}  // namespace Marten
