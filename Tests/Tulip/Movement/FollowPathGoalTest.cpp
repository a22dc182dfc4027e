/*
 * Drives a path-following goal over hand-written node lists and checks its status and the commands
 * it sends, call by call. Each test feeds a map and places the bot, then builds the goal on a
 * pointer to the live bot position, so writing through Own() moves the bot under a running goal.
 * Reading Sent() takes the pending output, so each check sees only what was sent since the one
 * before.
 */
#include "Movement/FollowPathGoal.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "Tulip/BotFixture.h"

namespace {

class FollowPathGoalTest : public BotFixture {
protected:
    // Feeds the map with the bot off it, so the think goal stays silent.
    void SetUpMap(const std::vector<std::string>& rows, Vector2<int> own) {
        ASSERT_EQ(Feed(MapPicture{rows}), "");
        m_width = static_cast<int>(rows.front().size());
        Own() = own;
    }

    static Vector2<int>& Own() { return Game().GetPlayerManager().GetOwnPosition(); }
    // Row-major node number. It uses the width stored by SetUpMap, so that must run first: with 5
    // columns, (3, 1) is 1 * 5 + 3 = 8.
    int Index(int x, int y) const { return y * m_width + x; }

    int m_width = 0;
};

TEST_F(FollowPathGoalTest, FourNodesTakeFiveCallsAndSendOnTheFirstSecondAndFourth) {
    SetUpMap({".....", ".....", "....."}, {1, 0});
    FollowPathGoal follow({Index(1, 0), Index(2, 0), Index(3, 0), Index(3, 1)}, &Own(), false);

    struct Call {
        std::string sent;
        int status;
        Vector2<int> movedTo;
    };
    // The bot is moved along after every sent move; nothing re-plans.
    const std::vector<Call> calls = {
        {"RIGHT\n", Marten::GOAL_ACTIVE, {2, 0}}, {"RIGHT\n", Marten::GOAL_ACTIVE, {3, 0}},
        {"", Marten::GOAL_ACTIVE, {3, 0}},        {"DOWN\n", Marten::GOAL_ACTIVE, {3, 1}},
        {"", Marten::GOAL_COMPLETE, {3, 1}},
    };
    for (std::size_t call = 0; call < calls.size(); ++call) {
        EXPECT_EQ(follow.Process(), calls[call].status) << "call " << call + 1;
        EXPECT_EQ(Sent(), calls[call].sent) << "call " << call + 1;
        Own() = calls[call].movedTo;
    }
}

TEST_F(FollowPathGoalTest, AShortPathCompletesAtOnce) {
    SetUpMap({"...", "..."}, {1, 0});
    for (const std::list<int>& path : {std::list<int>{}, std::list<int>{Index(1, 0)}}) {
        FollowPathGoal follow(path, &Own(), true);
        EXPECT_EQ(follow.Process(), Marten::GOAL_COMPLETE);
    }
    EXPECT_EQ(Sent(), "");
}

TEST_F(FollowPathGoalTest, BombsABlockOnThePathOnlyWhenAsked) {
    SetUpMap({".....", ".#...", "....."}, {0, 1});
    // Nodes 5, 6 and 7, with the block on 6. No map is fed between the two goals and the bot stays
    // put, so only the flag can turn BOMB into RIGHT.
    const std::list<int> path = {Index(0, 1), Index(1, 1), Index(2, 1)};

    FollowPathGoal bombing(path, &Own(), true);
    EXPECT_EQ(bombing.Process(), Marten::GOAL_ACTIVE);
    EXPECT_EQ(Sent(), "BOMB\n");

    FollowPathGoal walking(path, &Own(), false);
    EXPECT_EQ(walking.Process(), Marten::GOAL_ACTIVE);
    EXPECT_EQ(Sent(), "RIGHT\n");
}

TEST_F(FollowPathGoalTest, FailsWithTheStepItsBotIsNotOn) {
    SetUpMap({".....", "....."}, {4, 1});
    FollowPathGoal follow({Index(0, 0), Index(1, 0)}, &Own(), false);
    EXPECT_EQ(follow.Process(), Marten::GOAL_FAILED);
    EXPECT_EQ(Sent(), "");
}

}  // namespace
