#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>
#include <cstddef>
#include <cstdlib>
#include <list>
#include <map>
#include <utility>
#include <vector>

#include "Marten/AStarSearch.h"
#include "Marten/AdjacencyGraph.h"
#include "Marten/DijkstraSearch.h"
#include "Marten/GraphEdge.h"
#include "Marten/NavGraphNode.h"
#include "Marten/Vector2.h"
#include "TileSearchRules.h"

// The library's searches against Boost.Graph's on the same grids: an open
// floor of W x H tiles with a single block in the far corner, edges built as
// the bot builds its map. Boost gets the same edges in the same order; on this
// floor the bot's tile rules admit every edge, so it runs without them and
// stops, like the library, when it takes the target (or the block) off its
// queue. Each benchmark takes the grid's width and height as arguments.
namespace {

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
const Grid& OpenGrid(int width, int height) {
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

const Grid& GridOf(const benchmark::State& state) {
    return OpenGrid(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
}

struct Found {};

// Ends Boost's search when the target leaves the queue.
class StopAtVertex : public boost::default_astar_visitor {
public:
    explicit StopAtVertex(BoostVertex target) : m_target(target) {}
    void examine_vertex(BoostVertex vertex, const BoostGraph&) const {
        if (vertex == m_target) {
            throw Found();
        }
    }

private:
    BoostVertex m_target;
};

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

class ManhattanToTarget : public boost::astar_heuristic<BoostGraph, int> {
public:
    ManhattanToTarget(const Grid& grid, BoostVertex target) : m_width(grid.m_width), m_target(target) {}
    int operator()(BoostVertex vertex) const {
        const int x = static_cast<int>(vertex) % m_width;
        const int y = static_cast<int>(vertex) / m_width;
        const int tx = static_cast<int>(m_target) % m_width;
        const int ty = static_cast<int>(m_target) / m_width;
        return std::abs(ty - y) + std::abs(tx - x);
    }

private:
    int m_width;
    BoostVertex m_target;
};

std::list<int> BoostPath(const std::vector<BoostVertex>& predecessors, BoostVertex source, BoostVertex target) {
    std::list<int> path;
    for (BoostVertex vertex = target; vertex != source; vertex = predecessors[vertex]) {
        path.push_front(static_cast<int>(vertex));
    }
    path.push_front(static_cast<int>(source));
    return path;
}

void BoostAStar(benchmark::State& state, int target) {
    const Grid& grid = GridOf(state);
    const std::size_t count = boost::num_vertices(grid.m_boost);
    for (auto _ : state) {
        std::vector<BoostVertex> predecessors(count);
        std::vector<int> distances(count);
        std::list<int> path;
        try {
            boost::astar_search(grid.m_boost, 0, ManhattanToTarget(grid, static_cast<BoostVertex>(target)),
                                boost::visitor(StopAtVertex(static_cast<BoostVertex>(target)))
                                    .predecessor_map(predecessors.data())
                                    .distance_map(distances.data()));
        } catch (const Found&) {
            path = BoostPath(predecessors, 0, static_cast<BoostVertex>(target));
        }
        benchmark::DoNotOptimize(path.size());
    }
}

void MartenAStar(benchmark::State& state, int target) {
    const Grid& grid = GridOf(state);
    for (auto _ : state) {
        std::list<int> path;
        Marten::AStarSearch<Graph, TileSearchRules>(grid.m_graph, 0, target).GetPath(path);
        benchmark::DoNotOptimize(path.size());
    }
}

void BM_BoostAStarCornerToCorner(benchmark::State& state) {
    BoostAStar(state, GridOf(state).FarCorner());
}
void BM_AStarCornerToCorner(benchmark::State& state) {
    MartenAStar(state, GridOf(state).FarCorner());
}
void BM_BoostAStarTenTiles(benchmark::State& state) {
    BoostAStar(state, GridOf(state).TenTilesAway());
}
void BM_AStarTenTiles(benchmark::State& state) {
    MartenAStar(state, GridOf(state).TenTilesAway());
}

void BM_BoostDijkstraWholeGrid(benchmark::State& state) {
    const Grid& grid = GridOf(state);
    const std::size_t count = boost::num_vertices(grid.m_boost);
    for (auto _ : state) {
        std::vector<BoostVertex> predecessors(count);
        std::vector<int> distances(count);
        BoostVertex block = 0;
        std::list<int> path;
        try {
            boost::dijkstra_shortest_paths(grid.m_boost, 0,
                                           boost::visitor(StopAtBlock(grid, &block))
                                               .predecessor_map(predecessors.data())
                                               .distance_map(distances.data()));
        } catch (const Found&) {
            path = BoostPath(predecessors, 0, block);
        }
        benchmark::DoNotOptimize(path.size());
    }
}

// The only block lies in the far corner, so the search settles every node.
void BM_DijkstraWholeGrid(benchmark::State& state) {
    const Grid& grid = GridOf(state);
    for (auto _ : state) {
        const std::list<int> path = Marten::DijkstraSearch<Graph, TileSearchRules>(grid.m_graph, 0).GetPath();
        benchmark::DoNotOptimize(path.size());
    }
}

// Boost first, then the library, for every size: a run with repetitions
// interleaves them, so both see the same machine load.
void Sizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Args({15, 13})->Args({101, 101})->Args({1001, 1001})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_BoostAStarCornerToCorner)->Apply(Sizes);
BENCHMARK(BM_AStarCornerToCorner)->Apply(Sizes);
BENCHMARK(BM_BoostAStarTenTiles)->Apply(Sizes);
BENCHMARK(BM_AStarTenTiles)->Apply(Sizes);
BENCHMARK(BM_BoostDijkstraWholeGrid)->Apply(Sizes);
BENCHMARK(BM_DijkstraWholeGrid)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
