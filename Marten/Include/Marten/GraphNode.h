#pragma once

namespace Marten {

/// Base of every node type stored in an AdjacencyGraph. The index is the
/// node's position in the graph's node vector.
class GraphNode {
public:
    explicit GraphNode(int index) : m_index(index) {}
    virtual ~GraphNode() = default;

    GraphNode(const GraphNode&) = default;
    GraphNode& operator=(const GraphNode&) = default;
    GraphNode(GraphNode&&) = default;
    GraphNode& operator=(GraphNode&&) = default;

    int GetIndex() const { return m_index; }
    void SetIndex(int index) { m_index = index; }

protected:
    int m_index;
};

}  // namespace Marten
