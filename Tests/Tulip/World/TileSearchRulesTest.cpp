/*
 * Checks the tile rules first by themselves, then through A* and Dijkstra on small maps written as
 * rows of text. The text becomes a graph whose nodes are numbered row by row, so a path is a list
 * of indices where index = y * width + x. Tests that need a blast timer overwrite a node's tile
 * byte after the graph is built. A* is given a target index, while Dijkstra stops at a tile the
 * rules accept as a target, a block.
 */
#include "World/TileSearchRules.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "Tulip/World/TileNode.h"

namespace {

using Path = std::list<int>;

// GetPath fills the list passed to it, so a search that finds no route shows up as a list that is
// still empty.
Path AStarPath(const TileGraph& graph, int source, int target) {
    Path path;
    TileAStar(graph, source, target).GetPath(path);
    return path;
}

Path DijkstraPath(const TileGraph& graph, int source) {
    return TileDijkstra(graph, source).GetPath();
}

struct PassCase {
    // An int lets the table spell negative bytes even where plain char is unsigned; the test casts
    // it back to char.
    int tile;  // the byte, as a signed 8-bit value
    int arrivalCost;
    bool passable;
};

class IsPassableTest : public ::testing::TestWithParam<PassCase> {};

TEST_P(IsPassableTest, FollowsTheTileByte) {
    const TileNode node(0, Vector2<int>(0, 0), static_cast<char>(GetParam().tile));
    EXPECT_EQ(TileSearchRules::IsPassable(node, GetParam().arrivalCost), GetParam().passable);
}

// A timer is passable when tile - arrivalCost > 1: 31 at cost 29 leaves 2 and passes, at cost 30
// it leaves 1 and fails.
INSTANTIATE_TEST_SUITE_P(Bytes, IsPassableTest,
                         ::testing::Values(PassCase{'.', 1, true}, PassCase{' ', 50, true}, PassCase{'#', 1, true},
                                           PassCase{'B', 1, false}, PassCase{'P', 1, false}, PassCase{'b', 1, true},
                                           PassCase{'~', 1, true},
                                           // Timers: entered only at least two ticks before the blast.
                                           PassCase{3, 1, true}, PassCase{2, 1, false}, PassCase{1, 0, false},
                                           PassCase{2, 0, true}, PassCase{0, 1, false}, PassCase{31, 29, true},
                                           PassCase{31, 30, false}, PassCase{-1, 0, false}, PassCase{-1, -3, true},
                                           // Bytes of 128 and more read as negative: timers long run out.
                                           PassCase{-128, 1, false}, PassCase{-16, 1, false}));

TEST(TileSearchRulesTest, OnlyABlockIsATarget) {
    for (char tile : {'.', ' ', '+', 'B', 'P', '\x03', '\0'}) {
        // int{tile} prints the byte as a number, since some of these are control characters.
        EXPECT_FALSE(TileSearchRules::IsTarget(TileNode(0, Vector2<int>(0, 0), tile))) << int{tile};
    }
    EXPECT_TRUE(TileSearchRules::IsTarget(TileNode(0, Vector2<int>(0, 0), '#')));
}

TEST(TileAStarTest, StraightAlongTheTopRow) {
    // The parentheses around the expected path keep the preprocessor from splitting the macro
    // argument at the commas in the braces.
    EXPECT_EQ(AStarPath(BuildTileGraph({"...", "...", "..."}), 0, 2), (Path{0, 1, 2}));
}

TEST(TileAStarTest, SourceEqualsTargetGivesAnEmptyPath) {
    EXPECT_EQ(AStarPath(BuildTileGraph({"...", "..."}), 4, 4), Path{});
}

TEST(TileAStarTest, WalledOffTargetGivesAnEmptyPath) {
    EXPECT_EQ(AStarPath(BuildTileGraph({"..+.", "..+.", "+++."}), 0, 3), Path{});
}

TEST(TileAStarTest, BlocksAreCrossed) {
    EXPECT_EQ(AStarPath(BuildTileGraph({".#."}), 0, 2), (Path{0, 1, 2}));
}

struct OccupiedCase {
    // Becomes the test name's suffix, so it must be unique in the suite and made of letters and
    // digits.
    const char* name;
    std::vector<std::string> rows;
    int target;
};

class TileAStarOccupiedTest : public ::testing::TestWithParam<OccupiedCase> {};

TEST_P(TileAStarOccupiedTest, GivesAnEmptyPath) {
    EXPECT_EQ(AStarPath(BuildTileGraph(GetParam().rows), 0, GetParam().target), Path{});
}

// In the last case the target, index 3, is free itself, but its neighbours 2 and 7 hold a bomb and
// a player.
INSTANTIATE_TEST_SUITE_P(BombsAndPlayers, TileAStarOccupiedTest,
                         ::testing::Values(OccupiedCase{"BombOnTarget", {"..B", "..."}, 2},
                                           OccupiedCase{"PlayerOnTarget", {"...", "..P"}, 5},
                                           OccupiedCase{"EveryWayInOccupied", {"..B.", "..PP", "...."}, 3}),
                         [](const ::testing::TestParamInfo<OccupiedCase>& info) {
                             return std::string(info.param.name);
                         });

struct TimerCase {
    int timer;
    bool passes;
};

class TileTimerNextToSourceTest : public ::testing::TestWithParam<TimerCase> {
protected:
    // A corridor whose only way on leads over the timer tile next to the
    // source (arrival cost 1); the block at its end is the Dijkstra target.
    TileGraph Corridor() const {
        TileGraph graph = BuildTileGraph({"...#"});
        // Written after building, so the edges laid for the floor tile stay and the timer value
        // alone decides whether the search may enter.
        graph.GetNode(1).m_tile = static_cast<char>(GetParam().timer);
        return graph;
    }
};

TEST_P(TileTimerNextToSourceTest, AStar) {
    EXPECT_EQ(AStarPath(Corridor(), 0, 2), GetParam().passes ? (Path{0, 1, 2}) : Path{});
}

TEST_P(TileTimerNextToSourceTest, Dijkstra) {
    EXPECT_EQ(DijkstraPath(Corridor(), 0), GetParam().passes ? (Path{0, 1, 2, 3}) : Path{});
}

INSTANTIATE_TEST_SUITE_P(Timers, TileTimerNextToSourceTest,
                         ::testing::Values(TimerCase{3, true}, TimerCase{2, false}, TimerCase{0, false},
                                           TimerCase{-1, false}, TimerCase{-128, false}, TimerCase{31, true}));

TEST(TileAStarTest, TimerFartherAwayIsJudgedAtItsArrivalCost) {
    TileGraph graph = BuildTileGraph({"...."});
    graph.GetNode(2).m_tile = 4;  // reached at cost 2: 4 - 2 > 1
    EXPECT_EQ(AStarPath(graph, 0, 3), (Path{0, 1, 2, 3}));
    // Each AStarPath call runs a new search, so the second one sees the changed byte.
    graph.GetNode(2).m_tile = 3;  // 3 - 2 is not above 1
    EXPECT_EQ(AStarPath(graph, 0, 3), Path{});
}

TEST(TileAStarTest, DetoursAroundATimerItCannotOutrun) {
    // The direct way crosses the timer at cost 1; the detour is two longer.
    TileGraph graph = BuildTileGraph({"...", "..."});
    graph.GetNode(1).m_tile = 2;
    // At cost 1 the timer leaves 2 - 1 = 1, too little, so the four-step way through the lower row
    // wins.
    EXPECT_EQ(AStarPath(graph, 0, 2), (Path{0, 3, 4, 5, 2}));
}

TEST(TileDijkstraTest, SourceOnABlockIsItsOwnTarget) {
    // Unlike A* with source equal to target, this yields a path holding the source; Path{3} is one
    // element, not three.
    EXPECT_EQ(DijkstraPath(BuildTileGraph({"..", ".#"}), 3), Path{3});
}

TEST(TileDijkstraTest, NoReachableBlockGivesAnEmptyPath) {
    EXPECT_EQ(DijkstraPath(BuildTileGraph({"...", "..."}), 0), Path{});
    EXPECT_EQ(DijkstraPath(BuildTileGraph({"..+#", "..+."}), 0), Path{});
    EXPECT_EQ(DijkstraPath(BuildTileGraph({"..B#", "..P."}), 0), Path{});
    EXPECT_EQ(DijkstraPath(BuildTileGraph({"...P#"}), 0), Path{});
}

TEST(TileDijkstraTest, NearestBlockByPathCostNotByDistance) {
    // From (3, 0): the block at (1, 0) is two tiles away but costs 6 around
    // the wall; the one at (3, 3) is three tiles away and costs 3.
    const TileGraph graph = BuildTileGraph({".#+.", "..+.", "....", "...#"});
    EXPECT_EQ(DijkstraPath(graph, 3), (Path{3, 7, 11, 15}));
}

TEST(TileDijkstraTest, EndsAtTheFirstBlockOnTheWay) {
    // Blocks are passable, so index 2 is reachable too; the search must still end at index 1.
    EXPECT_EQ(DijkstraPath(BuildTileGraph({".##"}), 0), (Path{0, 1}));
}

}  // namespace
