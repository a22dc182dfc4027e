#pragma once

#include "Marten/IndexedPriorityQueue.h"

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
    int Heuristic(int index) const;
    void Search();

    const GraphType& m_graph;
    std::vector<int> m_gCosts;
    std::vector<int> m_fCosts;
    std::vector<const EdgeType*> m_pathTree;
    std::vector<const EdgeType*> m_frontier;
    int m_source;
    int m_target;
};

template <class GraphType, class Rules>
AStarSearch<GraphType, Rules>::AStarSearch(const GraphType& graph, int source, int target)
    : m_graph(graph),
      m_gCosts(static_cast<std::size_t>(graph.NumNodes()), 0),
      m_fCosts(static_cast<std::size_t>(graph.NumNodes()), 0),
      m_pathTree(static_cast<std::size_t>(graph.NumNodes()), nullptr),
      m_frontier(static_cast<std::size_t>(graph.NumNodes()), nullptr),
      m_source(source),
      m_target(target) {
    if (IsNodeIndex(m_source) && IsNodeIndex(m_target)) {
        Search();
    }
}

template <class GraphType, class Rules>
int AStarSearch<GraphType, Rules>::Heuristic(int index) const {
    const auto& from = m_graph.GetNode(index).GetPosition();
    const auto& to = m_graph.GetNode(m_target).GetPosition();
    return std::abs(to.y - from.y) + std::abs(to.x - from.x);
}

template <class GraphType, class Rules>
void AStarSearch<GraphType, Rules>::Search() {
    IndexedPriorityQueue queue(m_fCosts, m_graph.NumNodes());
    queue.Insert(m_source);
    while (!queue.IsEmpty()) {
        const int next = queue.PopMin();
        m_pathTree[static_cast<std::size_t>(next)] = m_frontier[static_cast<std::size_t>(next)];
        if (next == m_target) {
            return;
        }
        if (next == m_source && m_frontier[static_cast<std::size_t>(next)] != nullptr) {
            continue;
        }
        const int costHere = m_gCosts[static_cast<std::size_t>(next)];
        for (const EdgeType& edge : m_graph.GetEdgeList(next)) {
            const int cost = costHere + edge.GetCost();
            const int to = edge.GetTo();
            const auto slot = static_cast<std::size_t>(to);
            if (!Rules::IsPassable(m_graph.GetNode(to), cost)) {
                continue;
            }
            // The source is inserted without a frontier edge, so the first
            // passable edge back into it queues it a second time; that entry
            // only keeps its place in the tie order and is not expanded again.
            if (m_frontier[slot] == nullptr) {
                m_fCosts[slot] = cost + Heuristic(to);
                m_gCosts[slot] = cost;
                queue.Insert(to);
                m_frontier[slot] = &edge;
            } else if (cost < m_gCosts[slot] && m_pathTree[slot] == nullptr) {
                m_fCosts[slot] = cost + Heuristic(to);
                m_gCosts[slot] = cost;
                queue.DecreaseKey(to);
                m_frontier[slot] = &edge;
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
