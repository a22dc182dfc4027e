#include "Movement/MoveToGoal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tulip/BotFixture.h"

namespace {

class MoveToGoalTest : public BotFixture {
protected:
    // Feeds the map with the bot off it, so the think goal stays silent.
    void SetUpMap(const std::vector<std::string>& rows, Vector2<int> own) {
        ASSERT_EQ(Feed(MapPicture{rows}), "");
        Own() = own;
    }

    static Vector2<int>& Own() { return Game().GetPlayerManager().GetOwnPosition(); }

    // Owns the goal under test like a parent would, ending it before deleting it.
    Marten::CompositeGoal m_parent;
};

TEST_F(MoveToGoalTest, CompletesWithoutSendingWhenAlreadyThere) {
    SetUpMap({"....."}, {2, 0});
    auto* move = new MoveToGoal(&Own(), {2, 0});
    m_parent.AddGoal(move);
    EXPECT_EQ(move->Process(), Marten::GOAL_COMPLETE);
    EXPECT_EQ(Sent(), "");
}

TEST_F(MoveToGoalTest, StepsOncePerMapAndCompletesOnArrival) {
    SetUpMap({"....."}, {2, 0});
    auto* move = new MoveToGoal(&Own(), {3, 0});
    m_parent.AddGoal(move);
    EXPECT_EQ(move->Process(), Marten::GOAL_ACTIVE);
    EXPECT_EQ(Sent(), "RIGHT\n");
    // The server moved the bot; the next map makes the goal plan again.
    ASSERT_EQ(Feed(MapPicture{{"...@."}}), "");
    EXPECT_EQ(move->Process(), Marten::GOAL_COMPLETE);
    EXPECT_EQ(Sent(), "");
}

TEST_F(MoveToGoalTest, FailsWithoutSendingWhenTheDestinationCannotBeReached) {
    SetUpMap({"..+..", "..+.."}, {0, 0});
    auto* move = new MoveToGoal(&Own(), {4, 1});
    m_parent.AddGoal(move);
    EXPECT_EQ(move->Process(), Marten::GOAL_FAILED);
    EXPECT_EQ(Sent(), "");
}

TEST_F(MoveToGoalTest, FailsWhenThePathRanOutElsewhere) {
    SetUpMap({"....."}, {0, 0});
    auto* move = new MoveToGoal(&Own(), {1, 0});
    m_parent.AddGoal(move);
    EXPECT_EQ(move->Process(), Marten::GOAL_ACTIVE);
    EXPECT_EQ(Sent(), "RIGHT\n");
    // The move was not carried out and no map came: the path is used up.
    EXPECT_EQ(move->Process(), Marten::GOAL_FAILED);
}

TEST_F(MoveToGoalTest, ListensFromConstructionUntilEnd) {
    SetUpMap({"....."}, {0, 0});
    const std::size_t before = MapListeners();
    auto* move = new MoveToGoal(&Own(), {4, 0});
    m_parent.AddGoal(move);
    EXPECT_EQ(MapListeners(), before + 1);
    m_parent.Clear();
    EXPECT_EQ(MapListeners(), before);
}

}  // namespace
