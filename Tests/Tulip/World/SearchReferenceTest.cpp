#include <gtest/gtest.h>

#include <cstdlib>
#include <list>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Marten/AStarSearch.h"
#include "Marten/AdjacencyGraph.h"
#include "Marten/DijkstraSearch.h"
#include "Marten/GraphEdge.h"
#include "Marten/NavGraphNode.h"
#include "Marten/Vector2.h"
#include "World/TileSearchRules.h"

// The graph, the queue and both searches against a slow, plain transcription
// of their rules: std::list edge lists filled by a linear add-or-replace, a
// heap that swaps entries and reads every key from the key vector, and the
// searches' steps one by one with explicit path-tree and frontier vectors.
// Every query on thousands of seeded random graphs must give the same node
// sequence, so no change of memory layout or speed-up can alter a path or a
// tie-break unnoticed.
namespace {

using Marten::GraphEdge;
using Path = std::list<int>;

struct Node : Marten::NavGraphNode<Vector2<int>> {
    Node(int index, Vector2<int> position, char tile) : NavGraphNode(index, position), m_tile(tile) {}
    char m_tile;
};

using Graph = Marten::AdjacencyGraph<Node, GraphEdge>;

// Rules under which a node opens only once the path there is long enough: a
// digit d admits arrival costs of d or more. Under them the cost at which a
// node is first reached matters, which the bot's rules rarely show.
struct OpensLaterRules {
    static bool IsPassable(const Node& node, int arrivalCost) {
        if (node.m_tile >= '0' && node.m_tile <= '9') {
            return arrivalCost >= node.m_tile - '0';
        }
        return node.m_tile != 'B' && node.m_tile != 'P';
    }
    static bool IsTarget(const Node& node) { return node.m_tile == '#'; }
};

// ---- The plain transcription ----

struct ReferenceGraph {
    bool m_digraph = false;
    std::vector<Node> m_nodes;
    std::vector<std::list<GraphEdge>> m_edges;

    bool IsNodeIndex(int index) const { return index >= 0 && index < static_cast<int>(m_nodes.size()); }

    void AddNode(const Node& node) {
        const int index = node.GetIndex();
        if (index >= 0 && index < static_cast<int>(m_nodes.size())) {
            m_nodes[static_cast<std::size_t>(index)] = node;
        } else if (index == static_cast<int>(m_nodes.size())) {
            m_nodes.push_back(node);
            m_edges.emplace_back();
        }
    }

    void AddOrReplace(const GraphEdge& edge) {
        for (GraphEdge& existing : m_edges[static_cast<std::size_t>(edge.GetFrom())]) {
            if (existing.GetTo() == edge.GetTo()) {
                existing = edge;
                return;
            }
        }
        m_edges[static_cast<std::size_t>(edge.GetFrom())].push_back(edge);
    }

    void AddEdge(const GraphEdge& edge) {
        if (!IsNodeIndex(edge.GetFrom()) || !IsNodeIndex(edge.GetTo())) {
            return;
        }
        AddOrReplace(edge);
        if (!m_digraph) {
            AddOrReplace(GraphEdge(edge.GetTo(), edge.GetFrom(), edge.GetCost()));
        }
    }
};

class ReferenceQueue {
public:
    ReferenceQueue(const std::vector<int>& keys, int maxSize)
        : m_keys(keys), m_heap(static_cast<std::size_t>(maxSize) + 1, 0), m_invHeap(m_heap.size(), 0) {}

    bool IsEmpty() const { return m_size == 0; }

    void Insert(int index) {
        ++m_size;
        m_heap[At(m_size)] = index;
        m_invHeap[At(index)] = m_size;
        SiftUp(m_size);
    }

    int PopMin() {
        Swap(1, m_size);
        SiftDown(1, m_size - 1);
        return m_heap[At(m_size--)];
    }

    void DecreaseKey(int index) { SiftUp(m_invHeap[At(index)]); }

private:
    static std::size_t At(int i) { return static_cast<std::size_t>(i); }
    int Key(int position) const { return m_keys[At(m_heap[At(position)])]; }

    void Swap(int a, int b) {
        std::swap(m_heap[At(a)], m_heap[At(b)]);
        m_invHeap[At(m_heap[At(a)])] = a;
        m_invHeap[At(m_heap[At(b)])] = b;
    }

    void SiftUp(int p) {
        while (p > 1 && Key(p / 2) > Key(p)) {
            Swap(p / 2, p);
            p /= 2;
        }
    }

    void SiftDown(int p, int n) {
        while (2 * p <= n) {
            int c = 2 * p;
            if (c < n && Key(c) > Key(c + 1)) {
                ++c;
            }
            if (Key(p) <= Key(c)) {
                return;
            }
            Swap(p, c);
            p = c;
        }
    }

    const std::vector<int>& m_keys;
    std::vector<int> m_heap;
    std::vector<int> m_invHeap;
    int m_size = 0;
};

// Walks the path tree back from target; stops at the source.
Path ReadPath(const std::vector<const GraphEdge*>& pathTree, int source, int target) {
    Path path{target};
    int node = target;
    while (node != source && pathTree[static_cast<std::size_t>(node)] != nullptr) {
        node = pathTree[static_cast<std::size_t>(node)]->GetFrom();
        path.push_front(node);
    }
    return path;
}

// A* with a target, or (target -1) Dijkstra to the first settled target node.
template <class Rules>
Path ReferenceSearch(const ReferenceGraph& graph, int source, int target) {
    const bool isAStar = target >= 0;
    if (!graph.IsNodeIndex(source) || (isAStar && !graph.IsNodeIndex(target))) {
        return {};
    }
    const std::size_t count = graph.m_nodes.size();
    std::vector<int> gCosts(count, 0);
    std::vector<int> keys(count, 0);
    std::vector<const GraphEdge*> pathTree(count, nullptr);
    std::vector<const GraphEdge*> frontier(count, nullptr);
    auto heuristic = [&](int n) {
        if (!isAStar) {
            return 0;
        }
        const Vector2<int>& from = graph.m_nodes[static_cast<std::size_t>(n)].GetPosition();
        const Vector2<int>& to = graph.m_nodes[static_cast<std::size_t>(target)].GetPosition();
        return std::abs(to.y - from.y) + std::abs(to.x - from.x);
    };
    ReferenceQueue queue(keys, static_cast<int>(count));
    queue.Insert(source);
    int settlingsOfSource = 0;
    while (!queue.IsEmpty()) {
        const int next = queue.PopMin();
        const auto n = static_cast<std::size_t>(next);
        pathTree[n] = frontier[n];
        if (isAStar && next == target) {
            return pathTree[n] == nullptr ? Path{} : ReadPath(pathTree, source, target);
        }
        if (!isAStar && Rules::IsTarget(graph.m_nodes[n])) {
            return ReadPath(pathTree, source, next);
        }
        if (next == source && ++settlingsOfSource > 1) {
            continue;
        }
        // Read once: a self-loop relaxed on the source's first settling
        // changes the source's cost, but not the cost its other edges start
        // from.
        const int costHere = gCosts[n];
        for (const GraphEdge& edge : graph.m_edges[n]) {
            const int cost = costHere + edge.GetCost();
            const auto t = static_cast<std::size_t>(edge.GetTo());
            if (!Rules::IsPassable(graph.m_nodes[t], cost)) {
                continue;
            }
            if (frontier[t] == nullptr) {
                keys[t] = cost + heuristic(edge.GetTo());
                gCosts[t] = cost;
                queue.Insert(edge.GetTo());
                frontier[t] = &edge;
            } else if (cost < gCosts[t] && pathTree[t] == nullptr) {
                keys[t] = cost + heuristic(edge.GetTo());
                gCosts[t] = cost;
                queue.DecreaseKey(edge.GetTo());
                frontier[t] = &edge;
            }
        }
    }
    return {};
}

// ---- Random graphs, built the same way into both ----

char RandomTile(std::mt19937& random) {
    const int roll = static_cast<int>(random() % 100);
    if (roll < 12)
        return '#';
    if (roll < 16)
        return 'B';
    if (roll < 20)
        return 'P';
    if (roll < 35)
        return static_cast<char>(static_cast<int>(random() % 12) - 2);
    if (roll < 45)
        return static_cast<char>('0' + random() % 6);
    if (roll < 50)
        return ' ';
    return '.';
}

// The graph under test, and its reference twin, fed the same calls.
struct GraphPair {
    Graph& m_graph;
    ReferenceGraph m_reference;

    void AddNode(const Node& node) {
        m_graph.AddNode(node);
        m_reference.AddNode(node);
    }
    void AddEdge(const GraphEdge& edge) {
        m_graph.AddEdge(edge);
        m_reference.AddEdge(edge);
    }
};

// A grid as the bot builds it: unit edges to the left, upper, right and lower
// non-wall neighbour, in that order. Many equally short paths, so the
// tie-break rules decide nearly every query.
void BuildGrid(std::mt19937& random, GraphPair& pair) {
    const int width = 1 + static_cast<int>(random() % 14);
    const int height = 1 + static_cast<int>(random() % 14);
    std::vector<bool> wall(static_cast<std::size_t>(width * height));
    for (int index = 0; index < width * height; ++index) {
        wall[static_cast<std::size_t>(index)] = random() % 100 < 15;
        pair.AddNode(Node(index, Vector2<int>(index % width, index / width), RandomTile(random)));
    }
    const int dx[] = {-1, 0, 1, 0};
    const int dy[] = {0, -1, 0, 1};
    for (int index = 0; index < width * height; ++index) {
        const int x = index % width;
        const int y = index / width;
        for (int d = 0; d < 4 && !wall[static_cast<std::size_t>(index)]; ++d) {
            const int nx = x + dx[d];
            const int ny = y + dy[d];
            if (nx >= 0 && nx < width && ny >= 0 && ny < height && !wall[static_cast<std::size_t>(ny * width + nx)]) {
                pair.AddEdge(GraphEdge(index, ny * width + nx, 1));
            }
        }
    }
}

// Any graph: directed or not, costs 0 to 3, self-loops, replaced edges, edges
// with bad ends, nodes overwritten after their edges, positions that make the
// heuristic overestimate.
void BuildAnyGraph(std::mt19937& random, GraphPair& pair) {
    const bool digraph = random() % 2 == 0;
    pair.m_graph = Graph(digraph);
    pair.m_reference.m_digraph = digraph;
    const int count = 1 + static_cast<int>(random() % 30);
    auto randomNode = [&](int index) {
        return Node(index, Vector2<int>(static_cast<int>(random() % 8), static_cast<int>(random() % 8)),
                    RandomTile(random));
    };
    for (int index = 0; index < count; ++index) {
        pair.AddNode(randomNode(index));
    }
    const int edges = static_cast<int>(random() % static_cast<unsigned>(4 * count + 1));
    for (int e = 0; e < edges; ++e) {
        const int from = static_cast<int>(random() % static_cast<unsigned>(count + 2)) - 1;
        const int to = static_cast<int>(random() % static_cast<unsigned>(count + 2)) - 1;
        pair.AddEdge(GraphEdge(from, to, static_cast<int>(random() % 4)));
    }
    for (int overwrite = static_cast<int>(random() % 3); overwrite > 0; --overwrite) {
        pair.AddNode(randomNode(static_cast<int>(random() % static_cast<unsigned>(count))));
    }
}

std::string Describe(const Path& path) {
    std::string text;
    for (int node : path) {
        text += std::to_string(node) + " ";
    }
    return text;
}

template <class Rules>
void ExpectSamePaths(std::mt19937& random, const Graph& graph, const GraphPair& pair) {
    const int count = graph.NumNodes();
    for (int query = 0; query < 6; ++query) {
        // Now and then an index outside the graph.
        const int source = static_cast<int>(random() % static_cast<unsigned>(count + 2)) - 1;
        const int target = static_cast<int>(random() % static_cast<unsigned>(count + 2)) - 1;
        SCOPED_TRACE("source " + std::to_string(source) + ", target " + std::to_string(target));

        Path aStar;
        Marten::AStarSearch<Graph, Rules>(graph, source, target).GetPath(aStar);
        const Path aStarReference = target < 0 ? Path{} : ReferenceSearch<Rules>(pair.m_reference, source, target);
        ASSERT_EQ(Describe(aStar), Describe(aStarReference)) << "A*";

        const Path dijkstra = Marten::DijkstraSearch<Graph, Rules>(graph, source).GetPath();
        ASSERT_EQ(Describe(dijkstra), Describe(ReferenceSearch<Rules>(pair.m_reference, source, -1))) << "Dijkstra";
    }
}

// The edge lists themselves: same edges, same order.
void ExpectSameEdgeLists(const Graph& graph, const GraphPair& pair) {
    ASSERT_EQ(graph.NumNodes(), static_cast<int>(pair.m_reference.m_nodes.size()));
    for (int index = 0; index < graph.NumNodes(); ++index) {
        EXPECT_EQ(graph.GetNode(index).m_tile, pair.m_reference.m_nodes[static_cast<std::size_t>(index)].m_tile);
        std::string actual;
        std::string expected;
        for (const GraphEdge& edge : graph.GetEdgeList(index)) {
            actual += std::to_string(edge.GetTo()) + ":" + std::to_string(edge.GetCost()) + " ";
        }
        for (const GraphEdge& edge : pair.m_reference.m_edges[static_cast<std::size_t>(index)]) {
            expected += std::to_string(edge.GetTo()) + ":" + std::to_string(edge.GetCost()) + " ";
        }
        ASSERT_EQ(actual, expected) << "edges of " << index;
    }
}

struct Case {
    const char* m_name;
    void (*m_build)(std::mt19937&, GraphPair&);
    std::uint32_t m_seed;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.m_name;
}

class SearchReferenceTest : public testing::TestWithParam<Case> {};

TEST_P(SearchReferenceTest, EveryQueryGivesTheReferencePath) {
    std::mt19937 random(GetParam().m_seed);
    for (int round = 0; round < 2000; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Graph graph(false);
        GraphPair pair{graph, {}};
        GetParam().m_build(random, pair);
        ExpectSameEdgeLists(graph, pair);
        ExpectSamePaths<TileSearchRules>(random, graph, pair);
        ExpectSamePaths<OpensLaterRules>(random, graph, pair);
        if (HasFatalFailure()) {
            return;
        }
    }
}

// One graph cleared and rebuilt every round reuses its memory, searches run
// back to back reuse theirs, and copies get memory of their own. None may
// carry anything from before into a result.
TEST(SearchReferenceReuseTest, RebuiltGraphsAndTheirCopiesMatchTheReference) {
    std::mt19937 random(99);
    Graph graph(false);
    Graph copy(false);
    for (int round = 0; round < 500; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        graph.Clear();
        GraphPair pair{graph, {}};
        BuildGrid(random, pair);
        ExpectSameEdgeLists(graph, pair);
        ExpectSamePaths<TileSearchRules>(random, graph, pair);

        copy = graph;
        const Graph moved(std::move(copy));
        copy = graph;
        graph.Clear();
        ExpectSameEdgeLists(moved, pair);
        ExpectSameEdgeLists(copy, pair);
        ExpectSamePaths<TileSearchRules>(random, moved, pair);
        if (HasFatalFailure()) {
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RandomGraphs, SearchReferenceTest,
                         testing::Values(Case{"BotGrids", BuildGrid, 15}, Case{"AnyGraphs", BuildAnyGraph, 16}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.m_name); });

}  // namespace
