#pragma once

#include <algorithm>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>
#include <cstddef>
#include <list>
#include <map>
#include <utility>
#include <vector>

#include "Marten/AdjacencyGraph.h"
#include "Marten/GraphEdge.h"
#include "Marten/NavGraphNode.h"
#include "Marten/Vector2.h"

// Open grids for the search and decision benchmarks, held twice: as the
// library's graph and as a Boost.Graph adjacency list with the same edges in
// the same order, Boost being the yardstick. Benchmarks only.

struct TileNode : Marten::NavGraphNode<Vector2<int>> {
    TileNode(int index, Vector2<int> position, char tile) : NavGraphNode(index, position), m_tile(tile) {}
    char m_tile;
};

using Graph = Marten::AdjacencyGraph<TileNode, Marten::GraphEdge>;
using BoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                         boost::property<boost::edge_weight_t, int>>;
using BoostVertex = boost::graph_traits<BoostGraph>::vertex_descriptor;

struct Grid {
    Grid(int width, int height) : m_width(width), m_height(height), m_boost(static_cast<std::size_t>(width * height)) {}

    int m_width;
    int m_height;
    Graph m_graph{false};
    BoostGraph m_boost;

    int FarCorner() const { return m_width * m_height - 1; }
    // Ten steps from the first corner (fewer on a grid too small for them).
    int TenTilesAway() const {
        const int x = std::min(5, m_width - 1);
        const int y = std::min(10 - x, m_height - 1);
        return y * m_width + x;
    }
};

// Nodes in index order, then each tile's edges to its left, up, right and
// down neighbours.
inline const Grid& OpenGrid(int width, int height) {
    static std::map<std::pair<int, int>, Grid> grids;
    auto [entry, added] = grids.try_emplace({width, height}, width, height);
    Grid& grid = entry->second;
    if (!added) {
        return grid;
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool lastTile = x == width - 1 && y == height - 1;
            grid.m_graph.AddNode(TileNode(y * width + x, Vector2<int>(x, y), lastTile ? '#' : '.'));
        }
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int index = y * width + x;
            if (x > 0)
                grid.m_graph.AddEdge(Marten::GraphEdge(index, index - 1, 1));
            if (y > 0)
                grid.m_graph.AddEdge(Marten::GraphEdge(index, index - width, 1));
            if (x < width - 1)
                grid.m_graph.AddEdge(Marten::GraphEdge(index, index + 1, 1));
            if (y < height - 1)
                grid.m_graph.AddEdge(Marten::GraphEdge(index, index + width, 1));
        }
    }
    for (int index = 0; index < width * height; ++index) {
        for (const Marten::GraphEdge& edge : grid.m_graph.GetEdgeList(index)) {
            boost::add_edge(static_cast<BoostVertex>(index), static_cast<BoostVertex>(edge.GetTo()), edge.GetCost(),
                            grid.m_boost);
        }
    }
    return grid;
}

struct Found {};

// Ends Boost's Dijkstra when a block leaves the queue.
class StopAtBlock : public boost::default_dijkstra_visitor {
public:
    explicit StopAtBlock(const Grid& grid, BoostVertex* found) : m_grid(&grid), m_found(found) {}
    void examine_vertex(BoostVertex vertex, const BoostGraph&) const {
        if (m_grid->m_graph.GetNode(static_cast<int>(vertex)).m_tile == '#') {
            *m_found = vertex;
            throw Found();
        }
    }

private:
    const Grid* m_grid;
    BoostVertex* m_found;
};

inline std::list<int> BoostPath(const std::vector<BoostVertex>& predecessors, BoostVertex source, BoostVertex target) {
    std::list<int> path;
    for (BoostVertex vertex = target; vertex != source; vertex = predecessors[vertex]) {
        path.push_front(static_cast<int>(vertex));
    }
    path.push_front(static_cast<int>(source));
    return path;
}

// Boost's Dijkstra from the first corner to the nearest block, and the path.
inline std::list<int> BoostDijkstraToBlock(const Grid& grid) {
    const std::size_t count = boost::num_vertices(grid.m_boost);
    std::vector<BoostVertex> predecessors(count);
    std::vector<int> distances(count);
    BoostVertex block = 0;
    try {
        boost::dijkstra_shortest_paths(grid.m_boost, 0,
                                       boost::visitor(StopAtBlock(grid, &block))
                                           .predecessor_map(predecessors.data())
                                           .distance_map(distances.data()));
    } catch (const Found&) {
        return BoostPath(predecessors, 0, block);
    }
    return {};
}
