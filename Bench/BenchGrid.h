#pragma once

#include <algorithm>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>
#include <cstddef>
#include <list>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "Marten/AdjacencyGraph.h"
#include "Marten/GraphEdge.h"
#include "Marten/NavGraphNode.h"
#include "Marten/Vector2.h"

// Grids for the search and decision benchmarks, held twice: as the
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
    // Where every search starts, and the corner diagonally opposite.
    int m_source = 0;
    int m_farCorner = 0;
    int m_tenTilesAway = 0;
    Graph m_graph{false};
    BoostGraph m_boost;

    int FarCorner() const { return m_farCorner; }
    // A floor tile ten steps from the source (fewer on a grid too small).
    int TenTilesAway() const { return m_tenTilesAway; }
};

// Nodes in index order, then the edges as the bot builds its map: each
// non-wall tile's edges to its left, up, right and down non-wall neighbours,
// the graph mirroring each, so every list holds up, left, right, down. Boost
// gets every list in the same order.
template <class TileAt>
void BuildGrid(Grid& grid, TileAt tileAt) {
    const int width = grid.m_width;
    const int height = grid.m_height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            grid.m_graph.AddNode(TileNode(y * width + x, Vector2<int>(x, y), tileAt(x, y)));
        }
    }
    auto isWall = [&](int x, int y) { return grid.m_graph.GetNode(y * width + x).m_tile == '+'; };
    const int dx[] = {-1, 0, 1, 0};
    const int dy[] = {0, -1, 0, 1};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int d = 0; d < 4 && !isWall(x, y); ++d) {
                const int nx = x + dx[d];
                const int ny = y + dy[d];
                if (nx >= 0 && nx < width && ny >= 0 && ny < height && !isWall(nx, ny)) {
                    grid.m_graph.AddEdge(Marten::GraphEdge(y * width + x, ny * width + nx, 1));
                }
            }
        }
    }
    for (int index = 0; index < width * height; ++index) {
        for (const Marten::GraphEdge& edge : grid.m_graph.GetEdgeList(index)) {
            boost::add_edge(static_cast<BoostVertex>(index), static_cast<BoostVertex>(edge.GetTo()), edge.GetCost(),
                            grid.m_boost);
        }
    }
}

// An open floor of width x height tiles with a single block in the far
// corner; searches start in the first corner. Built once per size.
inline const Grid& OpenGrid(int width, int height) {
    static std::map<std::pair<int, int>, Grid> grids;
    auto [entry, added] = grids.try_emplace({width, height}, width, height);
    Grid& grid = entry->second;
    if (added) {
        grid.m_farCorner = width * height - 1;
        const int x = std::min(5, width - 1);
        grid.m_tenTilesAway = std::min(10 - x, height - 1) * width + x;
        BuildGrid(grid, [&](int x, int y) { return x == width - 1 && y == height - 1 ? '#' : '.'; });
    }
    return grid;
}

// A map as the arena generates one: walls around the border and on every
// tile with even x and y, and on the other tiles a block with probability
// 0.6 (the arena's default share, a fixed seed), except on the first
// corner's tile and its two neighbours, where the search starts. Blocks are
// nodes like the floor; the A* search crosses them, the Dijkstra search stops
// at the first. Needs width and height of at least 3.
inline const Grid& ArenaGrid(int width, int height) {
    static std::map<std::pair<int, int>, Grid> grids;
    auto [entry, added] = grids.try_emplace({width, height}, width, height);
    Grid& grid = entry->second;
    if (added) {
        grid.m_source = width + 1;
        grid.m_farCorner = (height - 2) * width + width - 2;
        // (7, 5): odd x, so never a wall inside the border.
        grid.m_tenTilesAway = std::min(5, height - 2) * width + std::min(7, width - 2);
        std::mt19937 random(20261216);
        BuildGrid(grid, [&](int x, int y) {
            const bool border = x == 0 || y == 0 || x == width - 1 || y == height - 1;
            if (border || (x % 2 == 0 && y % 2 == 0)) {
                return '+';
            }
            const bool spawn = x + y <= 3;
            return !spawn && random() % 10 < 6 ? '#' : '.';
        });
    }
    return grid;
}

struct Found {};

// Ends Boost's Dijkstra when a block leaves the queue.
class StopAtBlock : public boost::default_dijkstra_visitor {
public:
    StopAtBlock(const Grid& grid, BoostVertex* found, long* examined)
        : m_grid(&grid), m_found(found), m_examined(examined) {}
    void examine_vertex(BoostVertex vertex, const BoostGraph&) const {
        if (m_examined != nullptr) {
            ++*m_examined;
        }
        if (m_grid->m_graph.GetNode(static_cast<int>(vertex)).m_tile == '#') {
            *m_found = vertex;
            throw Found();
        }
    }

private:
    const Grid* m_grid;
    BoostVertex* m_found;
    long* m_examined;
};

inline std::list<int> BoostPath(const std::vector<BoostVertex>& predecessors, BoostVertex source, BoostVertex target) {
    std::list<int> path;
    for (BoostVertex vertex = target; vertex != source; vertex = predecessors[vertex]) {
        path.push_front(static_cast<int>(vertex));
    }
    path.push_front(static_cast<int>(source));
    return path;
}

// Boost's Dijkstra from the grid's source to the nearest block, and the path;
// counts the vertices it takes off its queue into examined when given.
inline std::list<int> BoostDijkstraToBlock(const Grid& grid, long* examined = nullptr) {
    const std::size_t count = boost::num_vertices(grid.m_boost);
    std::vector<BoostVertex> predecessors(count);
    std::vector<int> distances(count);
    BoostVertex block = 0;
    try {
        boost::dijkstra_shortest_paths(grid.m_boost, static_cast<BoostVertex>(grid.m_source),
                                       boost::visitor(StopAtBlock(grid, &block, examined))
                                           .predecessor_map(predecessors.data())
                                           .distance_map(distances.data()));
    } catch (const Found&) {
        return BoostPath(predecessors, static_cast<BoostVertex>(grid.m_source), block);
    }
    return {};
}
