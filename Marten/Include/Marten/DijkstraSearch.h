#pragma once

#include "Marten/IndexedPriorityQueue.h"
#include "Marten/Prefetch.h"

#include <list>
#include <vector>

namespace Marten {

/// Uniform-cost search from a source node that stops at the first settled
/// node the rules call a target: the result is a cheapest path to the nearest
/// such node. GraphType is an AdjacencyGraph or a type with the same NodeType,
/// EdgeType, NumNodes(), GetNode() and GetEdgeList(). The search runs in the
/// constructor; the graph must stay unchanged while the result is read.
/// Unlike the A* search it needs no positions and no bound on edge costs
/// beyond their being non-negative.
///
/// Rules: a type with
///   static bool IsPassable(const NodeType& node, int arrivalCost);  // admits an edge into node
///   static bool IsTarget(const NodeType& node);                     // ends the search
///
/// Targets are recognised when settled, not when first reached, so no path
/// passes a target before its end. Among targets of equal cost the queue's
/// tie rules and the edge-list order decide.
///
/// Like the A* search (see AStarSearch.h), and for the same reasons, it
/// departs from the textbook loop in two places: when the source comes off
/// the queue a second time (queued again by an edge back into it) it is
/// settled but its edges are not relaxed again at the detour's cost; and the
/// popped node's path cost is read once before its edges are relaxed, so a
/// self-loop on the source cannot raise the cost its other edges start from.
///
/// The search owns its per-node memory: it is allocated when the search is
/// constructed and freed when the search object is destroyed, so a search may
/// live anywhere, in static storage too, and be read and destroyed on another
/// thread than the one that made it (one thread at a time).
template <class GraphType, class Rules>
class DijkstraSearch {
public:
    using NodeType = typename GraphType::NodeType;
    using EdgeType = typename GraphType::EdgeType;

    /// Runs the search. A source that is not a node index of the graph
    /// (outside 0..NumNodes() - 1) gives an empty path.
    DijkstraSearch(const GraphType& graph, int source);

    /// The node indices from the source to the target found, both included;
    /// [source] when the source itself is a target; empty when no target is
    /// reachable.
    std::list<int> GetPath() const;

private:
    bool IsNodeIndex(int index) const { return index >= 0 && index < m_graph.NumNodes(); }
    void Search();

    const GraphType& m_graph;
    // Path tree and frontier as in the A* search. m_costToNode holds the
    // path costs, which are also the queue's keys.
    std::vector<const EdgeType*> m_pathTree;
    std::vector<const EdgeType*> m_frontier;
    std::vector<int> m_costToNode;
    int m_source;
    int m_target = -1;
};

template <class GraphType, class Rules>
DijkstraSearch<GraphType, Rules>::DijkstraSearch(const GraphType& graph, int source)
    : m_graph(graph),
      m_pathTree(static_cast<std::size_t>(graph.NumNodes())),
      m_frontier(static_cast<std::size_t>(graph.NumNodes())),
      m_costToNode(static_cast<std::size_t>(graph.NumNodes())),
      m_source(source) {
    if (IsNodeIndex(m_source)) {
        Search();
    }
}

template <class GraphType, class Rules>
void DijkstraSearch<GraphType, Rules>::Search() {
    IndexedPriorityQueue queue(m_costToNode, m_graph.NumNodes());
    queue.Insert(m_source);
    while (!queue.IsEmpty()) {
        const int next = queue.PopMin();
        const auto nextSlot = static_cast<std::size_t>(next);
        m_pathTree[nextSlot] = m_frontier[nextSlot];
        const bool reached = m_frontier[nextSlot] != nullptr;
        if (Rules::IsTarget(m_graph.GetNode(next))) {
            m_target = next;
            return;
        }
        // The source's second pop relaxes nothing (see the class comment).
        if (next == m_source && reached) {
            continue;
        }
        // Read once: a self-loop relaxed below may change this node's cost.
        const int costHere = m_costToNode[nextSlot];
        for (const EdgeType& edge : m_graph.GetEdgeList(next)) {
            const int cost = costHere + edge.GetCost();
            const int to = edge.GetTo();
            const auto slot = static_cast<std::size_t>(to);
            if (!Rules::IsPassable(m_graph.GetNode(to), cost)) {
                continue;
            }
            if (m_frontier[slot] == nullptr) {
                m_costToNode[slot] = cost;
                m_frontier[slot] = &edge;
                queue.Insert(to);
                PrefetchEdgeList(m_graph, to);
            } else if (cost < m_costToNode[slot] && m_pathTree[slot] == nullptr) {
                m_costToNode[slot] = cost;
                m_frontier[slot] = &edge;
                queue.DecreaseKey(to);
            }
        }
    }
}

template <class GraphType, class Rules>
std::list<int> DijkstraSearch<GraphType, Rules>::GetPath() const {
    std::list<int> path;
    if (m_target < 0) {
        return path;
    }
    int node = m_target;
    path.push_front(node);
    while (node != m_source && m_pathTree[static_cast<std::size_t>(node)] != nullptr) {
        node = m_pathTree[static_cast<std::size_t>(node)]->GetFrom();
        path.push_front(node);
    }
    return path;
}

}  // namespace Marten
