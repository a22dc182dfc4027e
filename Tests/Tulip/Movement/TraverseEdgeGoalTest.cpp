/*
 * Checks one-step moves along a graph edge: which command goes out, and when the step is refused
 * with nothing sent. Every test starts from the same 7 x 7 floor with the bot on (3, 4), node 31,
 * optionally with a bomb whose blast crosses a neighbouring tile. A goal is then processed
 * directly, and its status is compared together with the output, so a refusal that still sent
 * something would fail.
 */
#include "Movement/TraverseEdgeGoal.h"

#include <gtest/gtest.h>

#include <string>

#include "Tulip/BotFixture.h"

namespace {

class TraverseEdgeGoalTest : public BotFixture {
protected:
    // Feeds a 7 x 7 floor map with the bot off it (so the think goal stays
    // silent), then puts the bot on (3, 4).
    void SetUpMap(const std::string& bombs = "") {
        std::vector<std::string> rows(7, ".......");
        std::string message = MapMessage(MapPicture{rows});
        if (!bombs.empty()) {
            // Inserts the bomb lines right after the opening "BOMBS\n", which is 6 characters
            // long. The search must stop at the first match, because the closing ENDBOMBS line
            // contains the same text.
            message.replace(message.find("BOMBS\n") + 6, 0, bombs);
        }
        ASSERT_EQ(Feed(message), "");
        Game().GetPlayerManager().GetOwnPosition() = Vector2<int>(3, 4);
    }

    // The 7 must match the map width in SetUpMap; valid nodes then run from 0 to 48.
    static int Index(int x, int y) { return y * 7 + x; }

    // Processes a goal for the edge and returns its status and what it sent.
    std::pair<int, std::string> Traverse(Vector2<int> from, Vector2<int> to) {
        TraverseEdgeGoal goal(&Game().GetPlayerManager().GetOwnPosition(),
                              Marten::GraphEdge(Index(from.x, from.y), Index(to.x, to.y), 1));
        const int status = goal.Process();
        return {status, Sent()};
    }
};

struct MoveCase {
    Vector2<int> to;
    const char* command;
};

class TraverseEdgeCommandTest : public TraverseEdgeGoalTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(TraverseEdgeCommandTest, SendsTheCommandForTheEdgesDirection) {
    SetUpMap();
    EXPECT_EQ(Traverse({3, 4}, GetParam().to),
              std::make_pair(static_cast<int>(Marten::GOAL_COMPLETE), std::string(GetParam().command)));
}

INSTANTIATE_TEST_SUITE_P(Directions, TraverseEdgeCommandTest,
                         ::testing::Values(MoveCase{{3, 5}, "DOWN\n"}, MoveCase{{3, 3}, "UP\n"},
                                           MoveCase{{2, 4}, "LEFT\n"}, MoveCase{{4, 4}, "RIGHT\n"}));

struct ThreatCase {
    int timer;
    bool refused;
};

class TraverseEdgeThreatTest : public TraverseEdgeGoalTest, public ::testing::WithParamInterface<ThreatCase> {};

TEST_P(TraverseEdgeThreatTest, RefusesOnlyAStepIntoABlastDueNextTick) {
    // A bomb at (5, 5) puts its timer on (3, 5), the tile below the bot.
    SetUpMap("5,5 " + std::to_string(GetParam().timer) + "\n");
    // Proves the blast really covers node 38 before the goal is judged; otherwise the accepted
    // cases could pass with no threat there. The tile holds the timer as a raw char value, so 2 is
    // char 2, not the digit '2'.
    ASSERT_EQ(Game().GetMap().GetTile(Index(3, 5)), static_cast<char>(GetParam().timer));
    if (GetParam().refused) {
        EXPECT_EQ(Traverse({3, 4}, {3, 5}), std::make_pair(static_cast<int>(Marten::GOAL_FAILED), std::string()));
    } else {
        EXPECT_EQ(Traverse({3, 4}, {3, 5}),
                  std::make_pair(static_cast<int>(Marten::GOAL_COMPLETE), std::string("DOWN\n")));
    }
}

INSTANTIATE_TEST_SUITE_P(Timers, TraverseEdgeThreatTest,
                         ::testing::Values(ThreatCase{1, true}, ThreatCase{0, false}, ThreatCase{2, false}));

TEST_F(TraverseEdgeGoalTest, RefusesWhenTheBotIsNotOnTheEdgesStart) {
    SetUpMap();
    // Node 30 to 29 is a valid step between floor tiles, so only the bot standing on 31 can cause
    // the failure.
    EXPECT_EQ(Traverse({2, 4}, {1, 4}), std::make_pair(static_cast<int>(Marten::GOAL_FAILED), std::string()));
}

TEST_F(TraverseEdgeGoalTest, RefusesAnEdgeOutsideTheMap) {
    SetUpMap();
    // 49 is 7 * 7, the first node past the map. The start is the bot's own tile, so the end alone
    // is out of place.
    TraverseEdgeGoal goal(&Game().GetPlayerManager().GetOwnPosition(), Marten::GraphEdge(Index(3, 4), 49, 1));
    EXPECT_EQ(goal.Process(), Marten::GOAL_FAILED);
    EXPECT_EQ(Sent(), "");
}

TEST_F(TraverseEdgeGoalTest, EveryProcessSendsAgain) {
    SetUpMap();
    TraverseEdgeGoal goal(&Game().GetPlayerManager().GetOwnPosition(), Marten::GraphEdge(Index(3, 4), Index(4, 4), 1));
    EXPECT_EQ(goal.Process(), Marten::GOAL_COMPLETE);
    EXPECT_EQ(goal.Process(), Marten::GOAL_COMPLETE);
    EXPECT_EQ(Sent(), "RIGHT\nRIGHT\n");
}

}  // namespace
