#pragma once

#include <string>
#include <vector>

#include "Support/GridGraph.h"
#include "Marten/AdjacencyGraph.h"
#include "Marten/GraphEdge.h"
#include "Marten/NavGraphNode.h"
#include "Marten/Vector2.h"

// A search-test node of the library's own: a positioned node carrying the
// grid character it was built from.
struct MarkedNode : Marten::NavGraphNode<Vector2<int>> {
    MarkedNode(int index, Vector2<int> position, char mark) : NavGraphNode(index, position), m_mark(mark) {}
    char m_mark;
};

using MarkedGraph = Marten::AdjacencyGraph<MarkedNode, Marten::GraphEdge>;

// Marks: 'x' is never entered; a digit d is entered only at an arrival cost
// of at most d; 'g' is a goal for the Dijkstra search; anything else is open.
struct MarkRules {
    static bool IsPassable(const MarkedNode& node, int arrivalCost) {
        if (node.m_mark >= '0' && node.m_mark <= '9') {
            return arrivalCost <= node.m_mark - '0';
        }
        return node.m_mark != 'x';
    }
    static bool IsTarget(const MarkedNode& node) { return node.m_mark == 'g'; }
};

inline MarkedGraph BuildMarkedGraph(const std::vector<std::string>& rows) {
    return BuildGridGraph<MarkedNode>(
        rows, [](int index, Vector2<int> position, char mark) { return MarkedNode(index, position, mark); });
}
