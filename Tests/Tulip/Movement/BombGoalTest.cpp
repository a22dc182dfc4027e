#include "Movement/BombGoal.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Tulip/BotFixture.h"

namespace {

class BombGoalTest : public BotFixture {
protected:
    // Feeds the map with the bot off it, so the think goal stays silent.
    void SetUpMap(const std::vector<std::string>& rows, Vector2<int> own) {
        ASSERT_EQ(Feed(MapPicture{rows}), "");
        Game().GetPlayerManager().GetOwnPosition() = own;
    }

    // One bomb goal's decision: its status and what it sent.
    std::pair<int, std::string> Decide() {
        BombGoal goal(&Game().GetPlayerManager().GetOwnPosition());
        const int status = goal.Process();
        return {status, Sent()};
    }
};

TEST_F(BombGoalTest, LaysTheBombAndLeavesTheLiveGridAlone) {
    SetUpMap({".....", ".....", "....."}, {2, 1});
    const TileGrid before = Game().GetMap().GetGrid();
    EXPECT_EQ(Decide(), std::make_pair(static_cast<int>(Marten::GOAL_COMPLETE), std::string("BOMB\n")));
    EXPECT_EQ(Game().GetMap().GetGrid(), before);
}

TEST_F(BombGoalTest, ACorridorWithFloorThreeTilesAwayIsAnEscape) {
    SetUpMap({"+++++++", "+.....+", "+++++++"}, {2, 1});
    EXPECT_EQ(Decide(), std::make_pair(static_cast<int>(Marten::GOAL_COMPLETE), std::string("BOMB\n")));
}

struct CorridorCase {
    const char* name;
    std::vector<std::string> rows;
    Vector2<int> own;
    bool bombs;  // floor three tiles away is out of the blast; two tiles away is not
};

class BombGoalCorridorTest : public BombGoalTest, public ::testing::WithParamInterface<CorridorCase> {};

void PrintTo(const CorridorCase& c, std::ostream* out) {
    *out << c.name;
}

TEST_P(BombGoalCorridorTest, BombsOnlyWhenTheCorridorLeadsOutOfTheBlast) {
    const CorridorCase& c = GetParam();
    SetUpMap(c.rows, c.own);
    EXPECT_EQ(Decide(), c.bombs ? std::make_pair(static_cast<int>(Marten::GOAL_COMPLETE), std::string("BOMB\n"))
                                : std::make_pair(static_cast<int>(Marten::GOAL_FAILED), std::string()));
}

// Each arm of the planned blast on its own: the corridor leaves the bot in
// one direction only.
INSTANTIATE_TEST_SUITE_P(
    EachArm, BombGoalCorridorTest,
    ::testing::Values(CorridorCase{"DownThreeTiles", {"+++", "+.+", "+.+", "+.+", "+.+", "+++"}, {1, 1}, true},
                      CorridorCase{"DownTwoTiles", {"+++", "+.+", "+.+", "+.+", "+++"}, {1, 1}, false},
                      CorridorCase{"UpThreeTiles", {"+++", "+.+", "+.+", "+.+", "+.+", "+++"}, {1, 4}, true},
                      CorridorCase{"UpTwoTiles", {"+++", "+.+", "+.+", "+.+", "+++"}, {1, 3}, false},
                      CorridorCase{"LeftThreeTiles", {"++++++", "+....+", "++++++"}, {4, 1}, true},
                      CorridorCase{"LeftTwoTiles", {"+++++", "+...+", "+++++"}, {3, 1}, false}),
    [](const ::testing::TestParamInfo<CorridorCase>& info) { return std::string(info.param.name); });

TEST_F(BombGoalTest, NoEscapeAtAllFailsWithoutSending) {
    // A dead end entirely inside the planned blast: the empty route must not
    // count as a short one.
    SetUpMap({"+++++", "+...+", "+++++"}, {1, 1});
    EXPECT_EQ(Decide(), std::make_pair(static_cast<int>(Marten::GOAL_FAILED), std::string()));
}

TEST_F(BombGoalTest, AnOwnPositionOutsideTheMapFailsWithoutSending) {
    SetUpMap({"...", "..."}, {3, 0});
    EXPECT_EQ(Decide(), std::make_pair(static_cast<int>(Marten::GOAL_FAILED), std::string()));
}

TEST_F(BombGoalTest, DecidesOnlyOnceWhenProcessedAgain) {
    SetUpMap({".....", ".....", "....."}, {2, 1});
    BombGoal goal(&Game().GetPlayerManager().GetOwnPosition());
    EXPECT_EQ(goal.Process(), Marten::GOAL_COMPLETE);
    EXPECT_EQ(Sent(), "BOMB\n");
    // A completed goal is activated again by Process; in the goal tree the
    // parent removes it first, so each bomb goal decides once there.
    Marten::CompositeGoal parent;
    parent.AddGoal(new BombGoal(&Game().GetPlayerManager().GetOwnPosition()));
    EXPECT_EQ(parent.ProcessSubgoals(), Marten::GOAL_COMPLETE);
    EXPECT_EQ(parent.ProcessSubgoals(), Marten::GOAL_COMPLETE);
    EXPECT_EQ(Sent(), "BOMB\n");
}

TEST_F(BombGoalTest, OtherBombsBlastsCountOnTheCopy) {
    // The bomb at (4, 3) reaches (4, 1) in 9 ticks: not safe, but passable,
    // so the nearest escape is (5, 1), four steps away: too far.
    const std::vector<std::string> rows = {"+++++++", "+.....+", "++++.++", "++++j++", "+++++++"};
    ASSERT_EQ(Feed(MapPicture{rows}), "");
    Game().GetPlayerManager().GetOwnPosition() = Vector2<int>(1, 1);
    EXPECT_EQ(Decide(), std::make_pair(static_cast<int>(Marten::GOAL_FAILED), std::string()));
}

}  // namespace
