#include <benchmark/benchmark.h>

#include <boost/graph/astar_search.hpp>
#include <cstddef>
#include <cstdlib>
#include <list>
#include <vector>

#include "BenchGrid.h"
#include "Marten/AStarSearch.h"
#include "Marten/DijkstraSearch.h"
#include "Marten/GraphEdge.h"
#include "World/TileSearchRules.h"

// The library's searches against Boost.Graph's on the same grids, edges built
// as the bot builds its map and handed to Boost in the same order: an open
// floor of W x H tiles with a single block in the far corner, and an
// arena-like map (walls on the border and on even-even tiles, blocks on 60 %
// of the rest). The bot's tile rules admit every edge of both (blocks are
// crossed), so Boost runs without them and stops, like the library, when it
// takes the target (or a block) off its queue. Each benchmark takes the
// grid's width, height and kind as arguments, and reports as "settled" how
// many nodes one search takes off its queue and expands, the target
// included (counted in a separate, untimed search).
namespace {

enum GridKind { OPEN_FLOOR = 0, ARENA_MAP = 1 };

const Grid& GridOf(const benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    return state.range(2) == ARENA_MAP ? ArenaGrid(width, height) : OpenGrid(width, height);
}

// The graph as the searches see it, counting the nodes whose edges they walk
// (the edge lists' begin()); everything else is passed through.
class CountingGraph {
public:
    using NodeType = TileNode;
    using EdgeType = Marten::GraphEdge;

    class EdgeView {
    public:
        EdgeView(const Graph::EdgeList& list, long* walked) : m_list(&list), m_walked(walked) {}
        auto begin() const {
            ++*m_walked;
            return m_list->begin();
        }
        auto end() const { return m_list->end(); }

    private:
        const Graph::EdgeList* m_list;
        long* m_walked;
    };

    explicit CountingGraph(const Graph& graph) : m_graph(graph) {
        for (int index = 0; index < graph.NumNodes(); ++index) {
            m_views.emplace_back(graph.GetEdgeList(index), &m_walked);
        }
    }

    int NumNodes() const { return m_graph.NumNodes(); }
    const NodeType& GetNode(int index) const { return m_graph.GetNode(index); }
    const EdgeView& GetEdgeList(int index) const { return m_views.at(static_cast<std::size_t>(index)); }
    long Walked() const { return m_walked; }

private:
    const Graph& m_graph;
    std::vector<EdgeView> m_views;
    long m_walked = 0;
};

// Ends Boost's search when the target leaves the queue.
class StopAtVertex : public boost::default_astar_visitor {
public:
    StopAtVertex(BoostVertex target, long* examined) : m_target(target), m_examined(examined) {}
    void examine_vertex(BoostVertex vertex, const BoostGraph&) const {
        if (m_examined != nullptr) {
            ++*m_examined;
        }
        if (vertex == m_target) {
            throw Found();
        }
    }

private:
    BoostVertex m_target;
    long* m_examined;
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

std::list<int> BoostAStarPath(const Grid& grid, int target, long* examined) {
    const std::size_t count = boost::num_vertices(grid.m_boost);
    const auto source = static_cast<BoostVertex>(grid.m_source);
    const auto goal = static_cast<BoostVertex>(target);
    std::vector<BoostVertex> predecessors(count);
    std::vector<int> distances(count);
    try {
        boost::astar_search(grid.m_boost, source, ManhattanToTarget(grid, goal),
                            boost::visitor(StopAtVertex(goal, examined))
                                .predecessor_map(predecessors.data())
                                .distance_map(distances.data()));
    } catch (const Found&) {
        return BoostPath(predecessors, source, goal);
    }
    return {};
}

void BoostAStar(benchmark::State& state, int target) {
    const Grid& grid = GridOf(state);
    for (auto _ : state) {
        const std::list<int> path = BoostAStarPath(grid, target, nullptr);
        benchmark::DoNotOptimize(path.size());
    }
    long examined = 0;
    state.counters["path"] = static_cast<double>(BoostAStarPath(grid, target, &examined).size());
    state.counters["settled"] = static_cast<double>(examined);
}

void MartenAStar(benchmark::State& state, int target) {
    const Grid& grid = GridOf(state);
    for (auto _ : state) {
        std::list<int> path;
        Marten::AStarSearch<Graph, TileSearchRules>(grid.m_graph, grid.m_source, target).GetPath(path);
        benchmark::DoNotOptimize(path.size());
    }
    const CountingGraph counting(grid.m_graph);
    std::list<int> path;
    Marten::AStarSearch<CountingGraph, TileSearchRules>(counting, grid.m_source, target).GetPath(path);
    state.counters["path"] = static_cast<double>(path.size());
    state.counters["settled"] = static_cast<double>(counting.Walked() + (path.empty() ? 0 : 1));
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

void BM_BoostDijkstraToBlock(benchmark::State& state) {
    const Grid& grid = GridOf(state);
    for (auto _ : state) {
        const std::list<int> path = BoostDijkstraToBlock(grid);
        benchmark::DoNotOptimize(path.size());
    }
    long examined = 0;
    state.counters["path"] = static_cast<double>(BoostDijkstraToBlock(grid, &examined).size());
    state.counters["settled"] = static_cast<double>(examined);
}

// On the open floor the only block lies in the far corner, so the search
// settles every node; on the arena map a block lies a few steps away.
void BM_DijkstraToBlock(benchmark::State& state) {
    const Grid& grid = GridOf(state);
    for (auto _ : state) {
        const std::list<int> path = Marten::DijkstraSearch<Graph, TileSearchRules>(grid.m_graph, grid.m_source).GetPath();
        benchmark::DoNotOptimize(path.size());
    }
    const CountingGraph counting(grid.m_graph);
    const std::list<int> path = Marten::DijkstraSearch<CountingGraph, TileSearchRules>(counting, grid.m_source).GetPath();
    state.counters["path"] = static_cast<double>(path.size());
    state.counters["settled"] = static_cast<double>(counting.Walked() + (path.empty() ? 0 : 1));
}

// What ending a Boost search costs by itself: Boost has no way to stop but an
// exception from the visitor, and every Boost search above throws one.
void BM_ThrowToEndABoostSearch(benchmark::State& state) {
    for (auto _ : state) {
        try {
            throw Found();
        } catch (const Found&) {
            benchmark::ClobberMemory();
        }
    }
}

// Boost first, then the library, for every size and kind: a run with
// repetitions interleaves them, so both see the same machine load.
void Sizes(benchmark::internal::Benchmark* benchmark) {
    for (int kind : {OPEN_FLOOR, ARENA_MAP}) {
        benchmark->Args({15, 13, kind})->Args({101, 101, kind})->Args({1001, 1001, kind});
    }
    benchmark->ArgNames({"w", "h", "arena"})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_BoostAStarCornerToCorner)->Apply(Sizes);
BENCHMARK(BM_AStarCornerToCorner)->Apply(Sizes);
BENCHMARK(BM_BoostAStarTenTiles)->Apply(Sizes);
BENCHMARK(BM_AStarTenTiles)->Apply(Sizes);
BENCHMARK(BM_BoostDijkstraToBlock)->Apply(Sizes);
BENCHMARK(BM_DijkstraToBlock)->Apply(Sizes);
BENCHMARK(BM_ThrowToEndABoostSearch);

}  // namespace

BENCHMARK_MAIN();
