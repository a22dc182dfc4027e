#include "Marten/AStarSearch.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "GateGraph.h"
#include "MarkedNode.h"
#include "SearchAcrossThreads.h"

namespace {

using Marten::GraphEdge;
using Search = Marten::AStarSearch<MarkedGraph, MarkRules>;
using Path = std::list<int>;

Path FindPath(const MarkedGraph& graph, int source, int target) {
    Path path{-7};  // GetPath replaces whatever the list held
    Search(graph, source, target).GetPath(path);
    return path;
}

struct PathCase {
    const char* name;
    std::vector<std::string> rows;
    int source;
    int target;
    Path expected;
};

class AStarPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(AStarPathTest, FindsTheExpectedPath) {
    const PathCase& c = GetParam();
    EXPECT_EQ(FindPath(BuildMarkedGraph(c.rows), c.source, c.target), c.expected);
}

// Ties: every edge list holds its neighbours in the order up, left, right,
// down; an entry never rises above, nor sinks below, an equal key; the left
// child is taken on equal keys.
INSTANTIATE_TEST_SUITE_P(
    Grids, AStarPathTest,
    ::testing::Values(PathCase{"StraightAlongTheTopRow", {"...", "...", "..."}, 0, 2, {0, 1, 2}},
                      PathCase{"SourceIsTarget", {"...", "...", "..."}, 4, 4, {}},
                      PathCase{"WalledOffTarget", {"..+.", "..+.", "..+."}, 0, 3, {}},
                      PathCase{"EveryWayInRefused", {"..x.", "..xx", "...."}, 0, 3, {}},
                      PathCase{"TargetRefused", {"...", ".x."}, 0, 4, {}},
                      PathCase{"AroundAWall", {".+.", ".+.", "..."}, 0, 2, {0, 3, 6, 7, 8, 5, 2}},
                      // Nine nodes, f = 4 on every shortest path from 0 to 8. Heap contents
                      // after each pop (front first), f in brackets:
                      //   pop 0: insert 1, 3                          -> [1 3]
                      //   pop 1: insert 0 (the source again, g 2, f 6), 2, 4;
                      //          4 rises above 0                      -> [3 4 2 0]
                      //   pop 3: insert 6, rising above 0             -> [4 6 2 0]
                      //   pop 4: insert 5 (rises above 0), 7          -> [6 5 2 0 7]
                      //   pop 6: nothing cheaper                      -> [7 5 2 0]
                      //   pop 7: insert 8, rising above 0             -> [5 8 2 0]
                      //   pop 5: 8 is not cheaper through 5           -> [8 0 2]
                      //   pop 8: target, reached from 7, 7 from 4, 4 from 1.
                      PathCase{"TieBreakOnAnOpenSquare", {"...", "...", "..."}, 0, 8, {0, 1, 4, 7, 8}},
                      // Indices of the 2 x 3 grid:  0 1 / 2 3 / 4 5; from 4 to 1.
                      //   pop 4: insert 2 (f 3), 5 (f 3)              -> [2 5]
                      //   pop 2: insert 0 (f 3), 3 (f 3), and the source 4 again (g 2,
                      //          f 5)                                  -> [5 0 3 4]
                      //   pop 5: 4 moves to the root and sinks below 0 -> [0 4 3]
                      //   pop 0: insert 1 (f 3)                        -> [3 4 1]
                      //   pop 3: 1 is not cheaper through 3            -> [1 4]
                      //   pop 1: target, reached from 0.
                      // Without the source's second entry 3 would be popped before 0 and
                      // the path would run 4 2 3 1.
                      PathCase{"SecondEntryOfTheSourceTakesPartInTies", {"..", "..", ".."}, 4, 1, {4, 2, 0, 1}}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

TEST(AStarSearchTest, RulesSeeTheArrivalCostOfTheEdge) {
    // The digit is the latest arrival cost at which the node is entered; the
    // middle node is reached at cost 1.
    EXPECT_EQ(FindPath(BuildMarkedGraph({".1."}), 0, 2), (Path{0, 1, 2}));
    EXPECT_EQ(FindPath(BuildMarkedGraph({".0."}), 0, 2), Path{});
    EXPECT_EQ(FindPath(BuildMarkedGraph({"..2"}), 0, 2), (Path{0, 1, 2}));
    EXPECT_EQ(FindPath(BuildMarkedGraph({"..1"}), 0, 2), Path{});
}

// Three nodes in a row; a direct edge 0-2 of cost 5 is found first, then the
// two unit edges through 1 lower the cost of 2 before it is settled.
MarkedGraph MakeShortcutGraph() {
    MarkedGraph graph(false);
    for (int i = 0; i < 3; ++i) {
        graph.AddNode(MarkedNode(i, Vector2<int>(i, 0), '.'));
    }
    graph.AddEdge(GraphEdge(0, 2, 5));
    graph.AddEdge(GraphEdge(0, 1, 1));
    graph.AddEdge(GraphEdge(1, 2, 1));
    return graph;
}

TEST(AStarSearchTest, CheaperPathFoundLaterReplacesTheFirst) {
    EXPECT_EQ(FindPath(MakeShortcutGraph(), 0, 2), (Path{0, 1, 2}));
}

TEST(AStarSearchTest, ArrivalCostIncludesTheEdgeCost) {
    MarkedGraph graph(false);
    for (int i = 0; i < 3; ++i) {
        graph.AddNode(MarkedNode(i, Vector2<int>(i, 0), '.'));
    }
    graph.AddEdge(GraphEdge(0, 1, 2));
    graph.AddEdge(GraphEdge(1, 2, 1));

    graph.GetNode(2).m_mark = '3';
    EXPECT_EQ(FindPath(graph, 0, 2), (Path{0, 1, 2}));
    graph.GetNode(2).m_mark = '2';
    EXPECT_EQ(FindPath(graph, 0, 2), Path{});
}

struct GateCase {
    const char* name;
    std::vector<GateNode> nodes;
    std::vector<GraphEdge> edges;  // directed
    int target;
    Path expected;
};

class AStarGateTest : public ::testing::TestWithParam<GateCase> {};

void PrintTo(const GateCase& c, std::ostream* out) {
    *out << c.name;
}

TEST_P(AStarGateTest, FindsTheExpectedPathFromNodeZero) {
    const GateCase& c = GetParam();
    Path path;
    Marten::AStarSearch<GateGraph, GateRules>(BuildGateGraph(true, c.nodes, c.edges), 0, c.target).GetPath(path);
    EXPECT_EQ(path, c.expected);
}

// Node 1 opens at an arrival cost of 5. In the first case the only way to
// reach it at 5 loops back through the source, which a path of nodes cannot
// show, so there is no path; the search must not enter node 1 at cost 1.
INSTANTIATE_TEST_SUITE_P(DoorThatOpensLater, AStarGateTest,
                         ::testing::Values(GateCase{"EdgeBackIntoTheSourceOpensNoDoor",
                                                    {{0, {0, 0}}, {1, {1, 0}, 5}, {2, {0, 1}}},
                                                    {{0, 1, 1}, {0, 2, 1}, {2, 0, 3}},
                                                    1,
                                                    {}},
                                           GateCase{"DoorReachedTheLongWay",
                                                    {{0, {0, 0}}, {1, {1, 0}, 5}, {2, {0, 1}}},
                                                    {{0, 1, 1}, {0, 2, 1}, {2, 1, 4}},
                                                    1,
                                                    {0, 2, 1}},
                                           GateCase{"DoorAlreadyOpen",
                                                    {{0, {0, 0}}, {1, {1, 0}, 1}, {2, {0, 1}}},
                                                    {{0, 1, 1}, {0, 2, 1}, {2, 0, 3}},
                                                    1,
                                                    {0, 1}},
                                           // Node 1 closes after arrival cost 1. The self-loop, relaxed
                                           // first, queues the source again at cost 1; the edge to 1 must
                                           // still start from the source's cost 0.
                                           GateCase{"SelfLoopOnTheSourceDoesNotRaiseItsCost",
                                                    {{0, {0, 0}}, {1, {1, 0}, 0, 1}, {2, {2, 0}}},
                                                    {{0, 0, 1}, {0, 1, 1}, {1, 2, 1}},
                                                    2,
                                                    {0, 1, 2}}),
                         [](const ::testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

constexpr unsigned kRandomGraphs = 3000;

TEST(AStarSearchPropertyTest, NoPathBreaksARuleThatOpensANodeLater) {
    int previousFaults = 0;
    for (unsigned seed = 0; seed < kRandomGraphs; ++seed) {
        const GateGraph graph = RandomGateGraph(seed, GateKind::OPENING_TOO);
        for (int source = 0; source < graph.NumNodes(); ++source) {
            for (int target = 0; target < graph.NumNodes(); ++target) {
                Path path;
                Marten::AStarSearch<GateGraph, GateRules>(graph, source, target).GetPath(path);
                ASSERT_EQ(PathFault(graph, source, path), "")
                    << "seed " << seed << ", from " << source << " to " << target;
                ASSERT_TRUE(path.empty() || path.back() == target) << "seed " << seed;
                previousFaults += PathFault(graph, source, PreviousSearchPath(graph, source, target)).empty() ? 0 : 1;
            }
        }
    }
    // The graphs do reach the fault: without this the check above proves nothing.
    EXPECT_GT(previousFaults, 0);
}

TEST(AStarSearchPropertyTest, RulesThatOnlyCloseNodesFindThePathsTheyFoundBefore) {
    for (unsigned seed = 0; seed < kRandomGraphs; ++seed) {
        const GateGraph graph = RandomGateGraph(seed, GateKind::CLOSING_ONLY);
        for (int source = 0; source < graph.NumNodes(); ++source) {
            for (int target = 0; target < graph.NumNodes(); ++target) {
                Path path;
                Marten::AStarSearch<GateGraph, GateRules>(graph, source, target).GetPath(path);
                ASSERT_EQ(path, PreviousSearchPath(graph, source, target))
                    << "seed " << seed << ", from " << source << " to " << target;
            }
        }
    }
}

class BadEndTest : public ::testing::TestWithParam<int> {};

TEST_P(BadEndTest, SourceOrTargetOutsideTheGraphGivesAnEmptyPath) {
    const MarkedGraph graph = BuildMarkedGraph({"...", "..."});
    EXPECT_EQ(FindPath(graph, GetParam(), 0), Path{});
    EXPECT_EQ(FindPath(graph, 0, GetParam()), Path{});
    EXPECT_EQ(FindPath(graph, GetParam(), GetParam()), Path{});
}

INSTANTIATE_TEST_SUITE_P(OutsideTheNodes, BadEndTest, ::testing::Values(-1, 6, 1 << 30));

TEST(AStarSearchTest, EmptyGraphGivesAnEmptyPath) {
    const MarkedGraph graph(false);
    EXPECT_EQ(FindPath(graph, 0, 0), Path{});
}

TEST(AStarSearchLifetimeTest, SearchMadeOnOneThreadIsReadAndDestroyedOnAnother) {
    const MarkedGraph graph = BuildMarkedGraph({"...", ".+.", "..."});
    ExpectSearchesSurviveThreadChanges([&] { return std::make_unique<Search>(graph, 0, 8); },
                                       [](const Search& search) {
                                           Path path;
                                           search.GetPath(path);
                                           return path;
                                       });
}

}  // namespace
