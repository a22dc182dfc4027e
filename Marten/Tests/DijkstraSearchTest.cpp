#include "Marten/DijkstraSearch.h"

#include <gtest/gtest.h>

#include <climits>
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
using Search = Marten::DijkstraSearch<MarkedGraph, MarkRules>;
using Path = std::list<int>;

Path FindPath(const MarkedGraph& graph, int source) {
    return Search(graph, source).GetPath();
}

struct PathCase {
    const char* name;
    std::vector<std::string> rows;  // 'g' marks a goal
    int source;
    Path expected;
};

class DijkstraPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(DijkstraPathTest, FindsTheExpectedPath) {
    const PathCase& c = GetParam();
    EXPECT_EQ(FindPath(BuildMarkedGraph(c.rows), c.source), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Grids, DijkstraPathTest,
    ::testing::Values(PathCase{"SourceIsAGoal", {".g.", "..."}, 1, {1}}, PathCase{"NoGoal", {"...", "..."}, 0, {}},
                      PathCase{"GoalWalledOff", {"..+g", "..+."}, 0, {}},
                      PathCase{"GoalOnlyBehindRefusedNodes", {"..xg", "..x."}, 0, {}},
                      PathCase{"GoalRefusedItself", {"...x"}, 0, {}},
                      // The goal at (1, 0) is two tiles from the source at (3, 0) but costs
                      // 4 around the wall; the one at (3, 3) is farther in a straight line
                      // and costs 3.
                      PathCase{"NearestByPathCost", {".g+.", "....", "....", "...g"}, 3, {3, 7, 11, 15}},
                      PathCase{"FirstGoalSettledEndsTheSearch", {".gg"}, 0, {0, 1}},
                      // Indices 0 1 2 / 3 4 5 / 6 7 8, goal at 8. Costs (keys) in brackets:
                      //   pop 0: insert 1, 3                          -> [1 3]
                      //   pop 1: insert 0 (the source again, 2), 2, 4 -> [3 0 2 4]
                      //   pop 3: 4 moves to the root; insert 6        -> [4 0 2 6]
                      //   pop 4: 6 moves to the root; insert 5, 7     -> [6 0 2 5 7]
                      //   pop 6: 7 moves to the root and sinks below 0 -> [0 7 2 5]
                      //   pop 0: 5 moves to the root and sinks below 2 -> [2 7 5]
                      //   pop 2: 5 moves to the root and stays        -> [5 7]
                      //   pop 5: insert 8 (4)                         -> [7 8]
                      //   pop 7: 8 is not cheaper through 7           -> [8]
                      //   pop 8: goal, reached from 5, 5 from 4, 4 from 1.
                      PathCase{"TieBreakOnAnOpenSquare", {"...", "...", "..g"}, 0, {0, 1, 4, 5, 8}},
                      // Indices 0 1 2 3 4 / 5 6 7 8 +, from 4 to the goal at 6.
                      //   pop 4: insert 3                              -> [3]
                      //   pop 3: insert 2, the source 4 again (2), 8   -> [2 4 8]
                      //   pop 2: 8 moves to the root; insert 1, 7 (3)  -> [8 4 1 7]
                      //   pop 8: 7 moves to the root and sinks below 4 -> [4 7 1]
                      //   pop 4: 1 moves to the root, stays above 7    -> [1 7]
                      //   pop 1: insert 0 (4), 6 (4)                   -> [7 0 6]
                      //   pop 7: 6 is not cheaper through 7            -> [6 0]
                      //   pop 6: goal, reached from 1.
                      // Without the source's second entry 7 would be popped before 1 and
                      // the path would run 4 3 2 7 6.
                      PathCase{"SecondEntryOfTheSourceTakesPartInTies", {".....", ".g..+"}, 4, {4, 3, 2, 1, 6}}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

TEST(DijkstraSearchTest, RulesSeeTheArrivalCostOfTheEdge) {
    EXPECT_EQ(FindPath(BuildMarkedGraph({".1g"}), 0), (Path{0, 1, 2}));
    EXPECT_EQ(FindPath(BuildMarkedGraph({".0g"}), 0), Path{});
}

TEST(DijkstraSearchTest, CheaperPathFoundLaterReplacesTheFirst) {
    MarkedGraph graph(false);
    for (int i = 0; i < 3; ++i) {
        graph.AddNode(MarkedNode(i, Vector2<int>(i, 0), i == 2 ? 'g' : '.'));
    }
    graph.AddEdge(GraphEdge(0, 2, 5));
    graph.AddEdge(GraphEdge(0, 1, 1));
    graph.AddEdge(GraphEdge(1, 2, 1));
    EXPECT_EQ(FindPath(graph, 0), (Path{0, 1, 2}));
}

struct GateCase {
    const char* name;
    std::vector<GateNode> nodes;   // the goals carry goal = true
    std::vector<GraphEdge> edges;  // directed
    Path expected;
};

class DijkstraGateTest : public ::testing::TestWithParam<GateCase> {};

void PrintTo(const GateCase& c, std::ostream* out) {
    *out << c.name;
}

TEST_P(DijkstraGateTest, FindsTheExpectedPathFromNodeZero) {
    const GateCase& c = GetParam();
    EXPECT_EQ((Marten::DijkstraSearch<GateGraph, GateRules>(BuildGateGraph(true, c.nodes, c.edges), 0).GetPath()),
              c.expected);
}

// The goal, node 1, opens at an arrival cost of 5. In the first case the only
// way to reach it at 5 loops back through the source, which a path of nodes
// cannot show, so there is no path; the search must not enter node 1 at cost 1.
INSTANTIATE_TEST_SUITE_P(DoorThatOpensLater, DijkstraGateTest,
                         ::testing::Values(GateCase{"EdgeBackIntoTheSourceOpensNoDoor",
                                                    {{0, {0, 0}}, {1, {1, 0}, 5, INT_MAX, true}, {2, {0, 1}}},
                                                    {{0, 1, 1}, {0, 2, 1}, {2, 0, 3}},
                                                    {}},
                                           GateCase{"DoorReachedTheLongWay",
                                                    {{0, {0, 0}}, {1, {1, 0}, 5, INT_MAX, true}, {2, {0, 1}}},
                                                    {{0, 1, 1}, {0, 2, 1}, {2, 1, 4}},
                                                    {0, 2, 1}},
                                           GateCase{"DoorAlreadyOpen",
                                                    {{0, {0, 0}}, {1, {1, 0}, 1, INT_MAX, true}, {2, {0, 1}}},
                                                    {{0, 1, 1}, {0, 2, 1}, {2, 0, 3}},
                                                    {0, 1}},
                                           // Node 1 closes after arrival cost 1. The self-loop, relaxed
                                           // first, queues the source again at cost 1; the edge to 1 must
                                           // still start from the source's cost 0.
                                           GateCase{"SelfLoopOnTheSourceDoesNotRaiseItsCost",
                                                    {{0, {0, 0}}, {1, {1, 0}, 0, 1}, {2, {2, 0}, 0, INT_MAX, true}},
                                                    {{0, 0, 1}, {0, 1, 1}, {1, 2, 1}},
                                                    {0, 1, 2}}),
                         [](const ::testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

constexpr unsigned kRandomGraphs = 3000;

TEST(DijkstraSearchPropertyTest, NoPathBreaksARuleThatOpensANodeLater) {
    int previousFaults = 0;
    for (unsigned seed = 0; seed < kRandomGraphs; ++seed) {
        const GateGraph graph = RandomGateGraph(seed, GateKind::OPENING_TOO);
        for (int source = 0; source < graph.NumNodes(); ++source) {
            const Path path = Marten::DijkstraSearch<GateGraph, GateRules>(graph, source).GetPath();
            ASSERT_EQ(PathFault(graph, source, path), "") << "seed " << seed << ", from " << source;
            ASSERT_TRUE(path.empty() || graph.GetNode(path.back()).m_goal) << "seed " << seed;
            previousFaults += PathFault(graph, source, PreviousSearchPath(graph, source, -1)).empty() ? 0 : 1;
        }
    }
    // The graphs do reach the fault: without this the check above proves nothing.
    EXPECT_GT(previousFaults, 0);
}

TEST(DijkstraSearchPropertyTest, RulesThatOnlyCloseNodesFindThePathsTheyFoundBefore) {
    for (unsigned seed = 0; seed < kRandomGraphs; ++seed) {
        const GateGraph graph = RandomGateGraph(seed, GateKind::CLOSING_ONLY);
        for (int source = 0; source < graph.NumNodes(); ++source) {
            const Path path = Marten::DijkstraSearch<GateGraph, GateRules>(graph, source).GetPath();
            ASSERT_EQ(path, PreviousSearchPath(graph, source, -1)) << "seed " << seed << ", from " << source;
        }
    }
}

TEST(DijkstraSearchTest, SourceOutsideTheGraphGivesAnEmptyPath) {
    const MarkedGraph graph = BuildMarkedGraph({"g.", ".g"});
    for (int source : {-1, 4, 1 << 30}) {
        EXPECT_EQ(FindPath(graph, source), Path{}) << source;
    }
    EXPECT_EQ(FindPath(MarkedGraph(false), 0), Path{});
}

TEST(DijkstraSearchLifetimeTest, SearchMadeOnOneThreadIsReadAndDestroyedOnAnother) {
    const MarkedGraph graph = BuildMarkedGraph({"...", ".+.", "..g"});
    ExpectSearchesSurviveThreadChanges([&] { return std::make_unique<Search>(graph, 0); },
                                       [](const Search& search) { return search.GetPath(); });
}

}  // namespace
