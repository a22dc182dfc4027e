/*
 * Checks which taunt a random value selects and how a flee goal finishes on a walled-in tile. The
 * goal tests feed a map without the bot and then set its position by hand, so what Sent returns
 * comes from the goal under test. That goal listens for map changes from construction until End,
 * which is called before the delete.
 */
#include "Decisions/FleeGoal.h"

#include <gtest/gtest.h>

#include <string>

#include "Tulip/BotFixture.h"

namespace {

struct TauntCase {
    int random;
    std::size_t index;
};

class TauntLineTest : public ::testing::TestWithParam<TauntCase> {};

TEST_P(TauntLineTest, PicksTheTauntFromTheRandomValue) {
    EXPECT_EQ(TauntLine(GetParam().random), "SAY " + std::string(kTaunts[GetParam().index]) + "\n");
}

// The indexes fit the value without its sign, divided by 4, modulo 12: 47 gives 11, the last
// taunt, 48 wraps to 0, and -5 counts like 5 and gives 1.
INSTANTIATE_TEST_SUITE_P(Values, TauntLineTest,
                         ::testing::Values(TauntCase{0, 0}, TauntCase{3, 0}, TauntCase{4, 1}, TauntCase{11, 2},
                                           TauntCase{44, 11}, TauntCase{47, 11}, TauntCase{48, 0},
                                           TauntCase{2147483647, 7}, TauntCase{-5, 1}));

TEST(TauntLineTest, TauntsAreTheTwelveTextsInOrder) {
    ASSERT_EQ(kTaunts.size(), 12U);
    EXPECT_EQ(kTaunts.front(), "Motherfucker!");
    EXPECT_EQ(kTaunts[2], "Cya later");
    EXPECT_EQ(kTaunts[5], "Help! Help! Fire in the hole!");
    EXPECT_EQ(kTaunts[7], "I guess i am dead now, ait?");
    EXPECT_EQ(kTaunts.back(), "RAGE QUITING!11?N00BS");
    EXPECT_EQ(TauntLine(8), "SAY Cya later\n");
}

class FleeGoalTest : public BotFixture {
protected:
    // A map the think goal leaves alone: the bot is off it.
    void FeedMapWithoutBot(const std::vector<std::string>& rows) { ASSERT_EQ(Feed(MapPicture{rows}), ""); }
};

TEST_F(FleeGoalTest, StopsListeningAtEnd) {
    FeedMapWithoutBot({"+++", "+.+", "+++"});
    Vector2<int>& own = Game().GetPlayerManager().GetOwnPosition();
    own = Vector2<int>(1, 1);
    TileGrid grid = Game().GetMap().GetGrid();
    // Puts a threat under the bot in this copy of the grid only; with walls on all four sides the
    // goal can only taunt and complete.
    grid[1][1] = 3;

    const std::size_t before = MapListeners();
    auto* flee = new FleeGoal(&own, grid);
    EXPECT_EQ(MapListeners(), before + 1);
    EXPECT_EQ(flee->Process(), Marten::GOAL_COMPLETE);
    EXPECT_EQ(Sent().rfind("SAY ", 0), 0U);
    flee->End();
    delete flee;
    EXPECT_EQ(MapListeners(), before);
}

// The walls are the same as in the trapped case, but the tile carries no threat, so neither a move
// nor a taunt is sent.
TEST_F(FleeGoalTest, AFreeOwnTileCompletesAtOnce) {
    FeedMapWithoutBot({"+++", "+.+", "+++"});
    Vector2<int>& own = Game().GetPlayerManager().GetOwnPosition();
    own = Vector2<int>(1, 1);
    Marten::CompositeGoal holder;
    holder.AddGoal(new FleeGoal(&own, Game().GetMap().GetGrid()));
    EXPECT_EQ(holder.ProcessSubgoals(), Marten::GOAL_COMPLETE);
    EXPECT_EQ(Sent(), "");
}

}  // namespace
