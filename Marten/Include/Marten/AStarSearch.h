#pragma once

#include "Marten/IndexedPriorityQueue.h"
#include "Marten/Prefetch.h"

#include <cstdlib>
#include <list>
#include <vector>

namespace Marten {

/// Shortest path between two nodes of a graph (an AdjacencyGraph or a type
/// with the same NodeType, EdgeType, NumNodes(), GetNode() and GetEdgeList()),
/// guided by the Manhattan distance between the nodes' positions
/// (GetPosition().x and .y). The search runs in the constructor; the graph
/// must stay unchanged while the result is read.
///
/// The path is a shortest one only when every edge costs at least the
/// Manhattan distance between its two ends' positions (a cost-1 edge between
/// side-by-side tiles qualifies). A cheaper edge makes the guide overestimate
/// and a longer path can be returned: with a direct s(0,0)->t(2,0) of cost 5
/// beside s->a(10,0) and a->t of cost 1 each, the cost-5 path is found.
///
/// Rules: a type with  static bool IsPassable(const NodeType& node, int arrivalCost);
/// an edge into node is followed only when it admits the node for the path
/// cost at which the search would arrive there.
///
/// Among equally short paths the one found is fixed: the queue's tie rules
/// decide which of several nodes with equal cost is expanded first, and edges
/// are relaxed in edge-list order.
///
/// Two places where this search does not follow the textbook loop step by
/// step, both about edges that lead back into the source:
/// - The source's second pop. The source enters the queue without a path
///   edge, so the first passable edge back into it (a self-loop, or any edge
///   back in an undirected graph) queues it a second time, at that detour's
///   cost. The textbook loop would relax the source's edges again when it
///   comes off the queue the second time, at the detour's cost. Here that
///   second pop only settles the source (it takes part in the queue's order
///   as before) and relaxes nothing: under rules that admit a node only at a
///   higher arrival cost, relaxing again could reach a node by way of the
///   detour, and the path read out, which stops at the source, would leave
///   the detour out and break the rules.
/// - The self-loop cost. The textbook loop reads the popped node's path cost
///   afresh for every edge. A self-loop on the source, relaxed while the
///   source is expanded the first time, counts as reaching the source and
///   sets its cost to the loop's cost; every later edge of the source would
///   then start from that cost instead of zero. A neighbour that the rules
///   admit at its true arrival cost but not at the loop's cost more (a tile
///   whose timer runs out) would be skipped, and a reachable target could
///   give no path. Here the popped node's cost is read once, before its
///   edges are relaxed.
/// No path found on a graph without edges back into the source differs from
/// the textbook loop's.
///
/// The search owns its per-node memory: it is allocated when the search is
/// constructed and freed when the search object is destroyed, so a search may
/// live anywhere, in static storage too, and be read and destroyed on another
/// thread than the one that made it (one thread at a time).
template <class GraphType, class Rules>
class AStarSearch {
public:
    using NodeType = typename GraphType::NodeType;
    using EdgeType = typename GraphType::EdgeType;

    /// Runs the search. A source or target that is not a node index of the
    /// graph (outside 0..NumNodes() - 1) gives an empty path.
    AStarSearch(const GraphType& graph, int source, int target);

    /// Replaces the contents of path with the node indices from the source to
    /// the target, both included. The list is left empty when the target was
    /// not reached, and also when the target is the source.
    void GetPath(std::list<int>& path) const;

private:
    bool IsNodeIndex(int index) const { return index >= 0 && index < m_graph.NumNodes(); }
    int Heuristic(const NodeType& node) const;
    void Search();

    const GraphType& m_graph;
    // Per node: the edge by which it left the queue (null while it has not,
    // and for the source's first pop, which has no edge), the last edge of
    // the best path found into it (null until it is first reached), the
    // path cost and the queue's key.
    std::vector<const EdgeType*> m_pathTree;
    std::vector<const EdgeType*> m_frontier;
    std::vector<int> m_gCosts;
    std::vector<int> m_fCosts;
    int m_source;
    int m_target;
};

template <class GraphType, class Rules>
AStarSearch<GraphType, Rules>::AStarSearch(const GraphType& graph, int source, int target)
    : m_graph(graph),
      m_pathTree(static_cast<std::size_t>(graph.NumNodes())),
      m_frontier(static_cast<std::size_t>(graph.NumNodes())),
      m_gCosts(static_cast<std::size_t>(graph.NumNodes())),
      m_fCosts(static_cast<std::size_t>(graph.NumNodes())),
      m_source(source),
      m_target(target) {
    if (IsNodeIndex(m_source) && IsNodeIndex(m_target)) {
        Search();
    }
}

template <class GraphType, class Rules>
int AStarSearch<GraphType, Rules>::Heuristic(const NodeType& node) const {
    const auto& from = node.GetPosition();
    const auto& to = m_graph.GetNode(m_target).GetPosition();
    return std::abs(to.y - from.y) + std::abs(to.x - from.x);
}

template <class GraphType, class Rules>
void AStarSearch<GraphType, Rules>::Search() {
    IndexedPriorityQueue queue(m_fCosts, m_graph.NumNodes());
    queue.Insert(m_source);
    while (!queue.IsEmpty()) {
        const int next = queue.PopMin();
        const auto nextSlot = static_cast<std::size_t>(next);
        m_pathTree[nextSlot] = m_frontier[nextSlot];
        const bool reached = m_frontier[nextSlot] != nullptr;
        if (next == m_target) {
            return;
        }
        // The source's second pop relaxes nothing (see the class comment).
        if (next == m_source && reached) {
            continue;
        }
        // Read once: a self-loop relaxed below may change this node's cost.
        const int costHere = m_gCosts[nextSlot];
        for (const EdgeType& edge : m_graph.GetEdgeList(next)) {
            const int cost = costHere + edge.GetCost();
            const int to = edge.GetTo();
            const auto slot = static_cast<std::size_t>(to);
            const NodeType& node = m_graph.GetNode(to);
            if (!Rules::IsPassable(node, cost)) {
                continue;
            }
            if (m_frontier[slot] == nullptr) {
                m_gCosts[slot] = cost;
                m_fCosts[slot] = cost + Heuristic(node);
                m_frontier[slot] = &edge;
                queue.Insert(to);
                PrefetchEdgeList(m_graph, to);
            } else if (cost < m_gCosts[slot] && m_pathTree[slot] == nullptr) {
                m_gCosts[slot] = cost;
                m_fCosts[slot] = cost + Heuristic(node);
                m_frontier[slot] = &edge;
                queue.DecreaseKey(to);
            }
        }
    }
}

template <class GraphType, class Rules>
void AStarSearch<GraphType, Rules>::GetPath(std::list<int>& path) const {
    path.clear();
    if (!IsNodeIndex(m_source) || !IsNodeIndex(m_target) || m_pathTree[static_cast<std::size_t>(m_target)] == nullptr) {
        return;
    }
    int node = m_target;
    path.push_front(node);
    while (node != m_source && m_pathTree[static_cast<std::size_t>(node)] != nullptr) {
        node = m_pathTree[static_cast<std::size_t>(node)]->GetFrom();
        path.push_front(node);
    }
}

}  // namespace Marten
