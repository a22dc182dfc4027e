#include <benchmark/benchmark.h>

#include <cstddef>
#include <list>
#include <vector>

#include "Marten/AStarSearch.h"
#include "Marten/AdjacencyGraph.h"
#include "Marten/DijkstraSearch.h"
#include "Marten/GraphEdge.h"
#include "Marten/NavGraphNode.h"
#include "Marten/Vector2.h"
#include "World/TileSearchRules.h"

namespace {

constexpr int kSide = 1001;

struct TileNode : Marten::NavGraphNode<Vector2<int>> {
    TileNode(int index, Vector2<int> position, char tile) : NavGraphNode(index, position), m_tile(tile) {}
    char m_tile;
};

using Graph = Marten::AdjacencyGraph<TileNode, Marten::GraphEdge>;

// An open kSide x kSide floor with a single block in the far corner, built
// the way the bot builds its map: nodes in index order, then each tile's
// edges to its left, up, right and down neighbours.
const Graph& OpenGrid() {
    static const Graph graph = [] {
        Graph built(false);
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                const bool lastTile = x == kSide - 1 && y == kSide - 1;
                built.AddNode(TileNode(y * kSide + x, Vector2<int>(x, y), lastTile ? '#' : '.'));
            }
        }
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                const int index = y * kSide + x;
                if (x > 0)
                    built.AddEdge(Marten::GraphEdge(index, index - 1, 1));
                if (y > 0)
                    built.AddEdge(Marten::GraphEdge(index, index - kSide, 1));
                if (x < kSide - 1)
                    built.AddEdge(Marten::GraphEdge(index, index + 1, 1));
                if (y < kSide - 1)
                    built.AddEdge(Marten::GraphEdge(index, index + kSide, 1));
            }
        }
        return built;
    }();
    return graph;
}

constexpr int kFarCorner = kSide * kSide - 1;

// Baseline: a plain breadth-first search over the same edge lists from the
// same corner, visiting every node once, with the same per-node allocations.
void BM_BreadthFirstBaseline(benchmark::State& state) {
    const Graph& graph = OpenGrid();
    for (auto _ : state) {
        std::vector<int> cost(static_cast<std::size_t>(graph.NumNodes()), -1);
        std::vector<int> queue;
        queue.reserve(static_cast<std::size_t>(graph.NumNodes()));
        cost[0] = 0;
        queue.push_back(0);
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const int here = queue[head];
            for (const Marten::GraphEdge& edge : graph.GetEdgeList(here)) {
                int& there = cost[static_cast<std::size_t>(edge.GetTo())];
                if (there < 0) {
                    there = cost[static_cast<std::size_t>(here)] + edge.GetCost();
                    queue.push_back(edge.GetTo());
                }
            }
        }
        benchmark::DoNotOptimize(cost[kFarCorner]);
    }
}
BENCHMARK(BM_BreadthFirstBaseline)->Unit(benchmark::kMillisecond);

void BM_AStarCornerToCorner(benchmark::State& state) {
    const Graph& graph = OpenGrid();
    for (auto _ : state) {
        std::list<int> path;
        Marten::AStarSearch<Graph, TileSearchRules>(graph, 0, kFarCorner).GetPath(path);
        benchmark::DoNotOptimize(path.size());
    }
}
BENCHMARK(BM_AStarCornerToCorner)->Unit(benchmark::kMillisecond);

// A path of ten tiles on the big graph: dominated by the per-node vectors
// every search allocates.
void BM_AStarTenTiles(benchmark::State& state) {
    const Graph& graph = OpenGrid();
    const int target = 5 * kSide + 5;
    for (auto _ : state) {
        std::list<int> path;
        Marten::AStarSearch<Graph, TileSearchRules>(graph, 0, target).GetPath(path);
        benchmark::DoNotOptimize(path.size());
    }
}
BENCHMARK(BM_AStarTenTiles)->Unit(benchmark::kMillisecond);

// The only block lies in the far corner, so the search settles every node.
void BM_DijkstraWholeGrid(benchmark::State& state) {
    const Graph& graph = OpenGrid();
    for (auto _ : state) {
        const std::list<int> path = Marten::DijkstraSearch<Graph, TileSearchRules>(graph, 0).GetPath();
        benchmark::DoNotOptimize(path.size());
    }
}
BENCHMARK(BM_DijkstraWholeGrid)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
