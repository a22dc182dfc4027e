#include "Marten/DijkstraSearch.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "MarkedNode.h"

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

TEST(DijkstraSearchTest, SourceOutsideTheGraphGivesAnEmptyPath) {
    const MarkedGraph graph = BuildMarkedGraph({"g.", ".g"});
    for (int source : {-1, 4, 1 << 30}) {
        EXPECT_EQ(FindPath(graph, source), Path{}) << source;
    }
    EXPECT_EQ(FindPath(MarkedGraph(false), 0), Path{});
}

}  // namespace
