#include <benchmark/benchmark.h>

#include <boost/graph/astar_search.hpp>
#include <cstddef>
#include <cstdlib>
#include <list>
#include <vector>

#include "BenchGrid.h"
#include "Marten/AStarSearch.h"
#include "Marten/DijkstraSearch.h"
#include "World/TileSearchRules.h"

// The library's searches against Boost.Graph's on the same grids: an open
// floor of W x H tiles with a single block in the far corner, edges built as
// the bot builds its map. Boost gets the same edges in the same order; on this
// floor the bot's tile rules admit every edge, so it runs without them and
// stops, like the library, when it takes the target (or the block) off its
// queue. Each benchmark takes the grid's width and height as arguments.
namespace {

const Grid& GridOf(const benchmark::State& state) {
    return OpenGrid(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
}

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
    for (auto _ : state) {
        const std::list<int> path = BoostDijkstraToBlock(grid);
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
