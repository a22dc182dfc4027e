#pragma once

#include <list>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Marten {

/// A sparse graph: nodes stored by value in a vector whose position is the
/// node's index, and for every node a std::list of the edges that leave it,
/// held by value in the order in which they were first added. Node must offer
/// GetIndex(); Edge must offer GetFrom(), GetTo(), GetCost(), SetFrom(int) and
/// SetTo(int).
/// The graph owns its nodes and edges; copies are deep and keep the list
/// order. References to nodes stay valid until the next AddNode or Clear();
/// references to edges until the next Clear(), and across a move of the graph.
template <class Node, class Edge>
class AdjacencyGraph {
public:
    using NodeType = Node;
    using EdgeType = Edge;
    using EdgeList = std::list<Edge>;

    /// An empty graph; with digraph false every edge added is mirrored by its
    /// reverse.
    explicit AdjacencyGraph(bool digraph) : m_digraph(digraph) {}

    AdjacencyGraph(const AdjacencyGraph&) = default;
    AdjacencyGraph& operator=(const AdjacencyGraph&) = default;

    // A moved-from graph is empty, never one that counts nodes it no longer
    // holds.
    AdjacencyGraph(AdjacencyGraph&& other) noexcept
        : m_nodes(std::move(other.m_nodes)),
          m_edges(std::move(other.m_edges)),
          m_nextNodeIndex(other.m_nextNodeIndex),
          m_digraph(other.m_digraph) {
        other.Clear();
    }

    AdjacencyGraph& operator=(AdjacencyGraph&& other) noexcept {
        if (this != &other) {
            m_nodes = std::move(other.m_nodes);
            m_edges = std::move(other.m_edges);
            m_nextNodeIndex = other.m_nextNodeIndex;
            m_digraph = other.m_digraph;
            other.Clear();
        }
        return *this;
    }

    ~AdjacencyGraph() = default;

    /// Destroys every node and edge list; the next appended node gets index 0.
    void Clear() {
        m_nodes.clear();
        m_edges.clear();
        m_nextNodeIndex = 0;
    }

    /// A node whose index is below NumNodes() overwrites the stored node at
    /// that index and keeps its edge list; a node whose index equals NumNodes()
    /// is appended with an empty edge list. Any other index (negative, or
    /// beyond the next free one) is rejected: nothing changes and the result
    /// is false.
    bool AddNode(const Node& node) {
        const int index = node.GetIndex();
        if (index < 0 || index > m_nextNodeIndex) {
            return false;
        }
        if (index < m_nextNodeIndex) {
            m_nodes[static_cast<std::size_t>(index)] = node;
            return true;
        }
        m_nodes.push_back(node);
        m_edges.emplace_back();
        ++m_nextNodeIndex;
        return true;
    }

    /// Adds the edge, or replaces an existing edge between the same two nodes
    /// in place (keeping its list position). In an undirected graph the
    /// reverse edge, with the same cost, is added or replaced likewise. An
    /// edge whose ends are not both node indices is rejected: nothing changes
    /// and the result is false.
    bool AddEdge(const Edge& edge) {
        if (!IsNodeIndex(edge.GetFrom()) || !IsNodeIndex(edge.GetTo())) {
            return false;
        }
        AddOrReplace(edge);
        if (!m_digraph) {
            Edge reverse = edge;
            reverse.SetFrom(edge.GetTo());
            reverse.SetTo(edge.GetFrom());
            AddOrReplace(reverse);
        }
        return true;
    }

    /// The node at index; throws std::out_of_range for an index outside the
    /// stored nodes. The reference is writable so callers can update node data
    /// in place.
    Node& GetNode(int index) {
        CheckNodeIndex(index);
        return m_nodes[static_cast<std::size_t>(index)];
    }

    const Node& GetNode(int index) const {
        CheckNodeIndex(index);
        return m_nodes[static_cast<std::size_t>(index)];
    }

    /// The edges leaving node index, in list order; an index that is not a
    /// node index gets an empty list.
    const EdgeList& GetEdgeList(int index) const {
        static const EdgeList kNoEdges;
        if (!IsNodeIndex(index)) {
            return kNoEdges;
        }
        return m_edges[static_cast<std::size_t>(index)];
    }

    int NumNodes() const { return m_nextNodeIndex; }

    bool IsDigraph() const { return m_digraph; }

private:
    bool IsNodeIndex(int index) const { return index >= 0 && index < m_nextNodeIndex; }

    void CheckNodeIndex(int index) const {
        if (!IsNodeIndex(index)) {
            throw std::out_of_range("AdjacencyGraph: no node with index " + std::to_string(index));
        }
    }

    void AddOrReplace(const Edge& edge) {
        EdgeList& list = m_edges[static_cast<std::size_t>(edge.GetFrom())];
        for (Edge& existing : list) {
            if (existing.GetTo() == edge.GetTo()) {
                existing = edge;
                return;
            }
        }
        list.push_back(edge);
    }

    // Growing m_edges moves the lists instead of copying them, so edge
    // references survive AddNode.
    static_assert(std::is_nothrow_move_constructible_v<EdgeList>);

    std::vector<Node> m_nodes;
    std::vector<EdgeList> m_edges;
    int m_nextNodeIndex = 0;
    bool m_digraph;
};

}  // namespace Marten
