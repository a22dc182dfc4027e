#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Marten/AdjacencyGraph.h"
#include "Marten/GraphEdge.h"
#include "Marten/Vector2.h"

/// Builds an undirected grid graph from text rows (all of one length): one
/// node per character, made by makeNode(index, position, character), with
/// index = y * width + x; and a cost-1 edge between every two side-by-side
/// tiles that are not '+'. Nodes are added in index order, then each tile's
/// edges to its left, up, right and down neighbours, so every edge list holds
/// its neighbours in the order up, left, right, down, as in the bot's map.
template <class Node, class MakeNode>
Marten::AdjacencyGraph<Node, Marten::GraphEdge> BuildGridGraph(const std::vector<std::string>& rows,
                                                               MakeNode makeNode) {
    Marten::AdjacencyGraph<Node, Marten::GraphEdge> graph(false);
    const int height = static_cast<int>(rows.size());
    const int width = height == 0 ? 0 : static_cast<int>(rows[0].size());
    auto at = [&rows](int x, int y) {
        return rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            graph.AddNode(makeNode(y * width + x, Vector2<int>(x, y), at(x, y)));
        }
    }
    const int dx[] = {-1, 0, 1, 0};
    const int dy[] = {0, -1, 0, 1};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (at(x, y) == '+') {
                continue;
            }
            for (int d = 0; d < 4; ++d) {
                const int nx = x + dx[d];
                const int ny = y + dy[d];
                if (nx >= 0 && nx < width && ny >= 0 && ny < height && at(nx, ny) != '+') {
                    graph.AddEdge(Marten::GraphEdge(y * width + x, ny * width + nx, 1));
                }
            }
        }
    }
    return graph;
}
