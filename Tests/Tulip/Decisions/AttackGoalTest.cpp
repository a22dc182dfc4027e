/*
 * Runs an attack goal by hand while the think goal stays silent. Each test feeds a map, writes the
 * bot's position into the player manager, gives the goal to a parent and calls Process, then
 * checks the returned state and the exact bytes read back by Sent. The goal holds a pointer to
 * that position, so the bot can be moved under a running goal.
 */
#include "Decisions/AttackGoal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tulip/BotFixture.h"

namespace {

class AttackGoalTest : public BotFixture {
protected:
    // Feeds the map with the bot off it, so the think goal stays silent, then
    // puts the bot on own.
    void FeedMap(const std::vector<std::string>& rows, Vector2<int> own) {
        ASSERT_EQ(Feed(MapPicture{rows}), "");
        // Must follow the feed: a map without '@' reports the own position as (-1, -1).
        Own() = own;
    }

    static Vector2<int>& Own() { return Game().GetPlayerManager().GetOwnPosition(); }

    // Owns the goal under test like a parent would, ending it before deleting it.
    Marten::CompositeGoal m_parent;
};

TEST_F(AttackGoalTest, AnAbsentTargetCompletesWithoutMoving) {
    FeedMap({"....1"}, {0, 0});
    // Player 1 is known from the first map and missing from this one.
    FeedMap({"....."}, {0, 0});
    const std::size_t before = MapListeners();
    auto* attack = new AttackGoal(1, &Own());
    m_parent.AddGoal(attack);
    EXPECT_EQ(attack->Process(), Marten::GOAL_COMPLETE);
    EXPECT_EQ(MapListeners(), before);
    EXPECT_EQ(Sent(), "");
}

TEST_F(AttackGoalTest, AnUnknownTargetCompletes) {
    FeedMap({"....."}, {0, 0});
    auto* attack = new AttackGoal(42, &Own());
    m_parent.AddGoal(attack);
    EXPECT_EQ(attack->Process(), Marten::GOAL_COMPLETE);
    EXPECT_EQ(Sent(), "");
}

// Walls and blocks close all four sides of the target at (3, 1); UP is the first step from (0, 2)
// towards (0, 0).
TEST_F(AttackGoalTest, HeadsForTheCornerWhenNoNeighbourOfTheTargetIsFree) {
    FeedMap({"...+..", "..#1#.", "...+.."}, {0, 2});
    auto* attack = new AttackGoal(1, &Own());
    m_parent.AddGoal(attack);
    EXPECT_EQ(attack->Process(), Marten::GOAL_ACTIVE);
    EXPECT_EQ(Sent(), "UP\n");
}

TEST_F(AttackGoalTest, ReplansWhenTheTargetMoves) {
    FeedMap({".........1"}, {3, 0});
    auto* attack = new AttackGoal(1, &Own());
    m_parent.AddGoal(attack);
    EXPECT_EQ(attack->Process(), Marten::GOAL_ACTIVE);
    EXPECT_EQ(Sent(), "RIGHT\n");

    FeedMap({"1........."}, {3, 0});
    EXPECT_EQ(attack->Process(), Marten::GOAL_ACTIVE);
    EXPECT_EQ(Sent(), "LEFT\n");
    EXPECT_EQ(MapListeners(), 1U);
}

TEST_F(AttackGoalTest, BombsWhenInLineAndCompletesWithTheBomb) {
    FeedMap({".....", ".....", "...1."}, {1, 2});
    auto* attack = new AttackGoal(1, &Own());
    m_parent.AddGoal(attack);
    EXPECT_EQ(attack->Process(), Marten::GOAL_COMPLETE);
    EXPECT_EQ(Sent(), "BOMB\n");
    EXPECT_EQ(MapListeners(), 0U);
}

// One column and one row apart: DOWN leads from (2, 1) to (2, 2), the free tile left of the
// target.
TEST_F(AttackGoalTest, DiagonalNeighbourIsNotInLine) {
    FeedMap({".....", ".....", "...1."}, {2, 1});
    auto* attack = new AttackGoal(1, &Own());
    m_parent.AddGoal(attack);
    EXPECT_EQ(attack->Process(), Marten::GOAL_ACTIVE);
    EXPECT_EQ(Sent(), "DOWN\n");
}

}  // namespace
