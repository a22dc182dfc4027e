#include "Players/SearchPlayer.h"
#include "Arena/Engine/EngineTestMaps.h"
#include "Arena/Players/DecisionCase.h"
#include "Engine/GameEngine.h"
#include "Engine/MapGenerator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Arena::Action;
using Arena::GameEngine;
using Arena::GameState;
using Arena::MakePlayerView;
using Arena::SearchPlayer;
using ArenaTest::DecisionCase;
using ArenaTest::Draw;
using ArenaTest::TestRules;

class SearchChoiceTest : public testing::TestWithParam<DecisionCase> {};

TEST_P(SearchChoiceTest, TakesTheOneRightAction) {
    const DecisionCase& c = GetParam();
    SearchPlayer search(TestRules(c.blast), Arena::kDefaultSearchBudget);
    EXPECT_EQ(search.Decide(MakePlayerView(Draw(c.map), 1)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Situations, SearchChoiceTest,
    testing::Values(
        // The bomb on the right blasts next tick over both tiles of the row;
        // only the step down is out of its line.
        DecisionCase{"StepsOutOfABlastsPath", 2, "+++++++\n+++1.B+\n+++.+++\n+2....+\n+++++++\n", Action::DOWN},
        // Its bomb on the left blasts in two ticks and reaches the end of the
        // pocket on the right: going there is a trap, down is the way out.
        DecisionCase{"DoesNotWalkIntoADeadEndBesideItsOwnBomb", 3, "++++++++\n+..b1..+\n++++.+++\n+2.....+\n++++++++\n",
                   Action::DOWN},
        DecisionCase{"BombsABlockWhenTheWayOutIsOpen", 2, "+++++++\n+1#...+\n+.+.+.+\n+.....+\n+....2+\n+++++++\n",
                   Action::BOMB},
        // The opponent is too far away to come into the look-ahead; the
        // player still plays, alone, on its side of the map.
        DecisionCase{"BombsABlockWithTheOpponentsFarAway", 2,
                   "++++++++++++++++++++++++++++++\n+1#.........................2+\n+.++++++++++++++++++++++++++++\n+............................+\n++++++++++++++++++++++++++++++\n",
                   Action::BOMB},
        // The opponent has a way out of a bomb laid here, but only if it
        // moves: one that stands still dies, one that flees loses its tile.
        DecisionCase{"BombsAnOpponentThatMustMoveToLive", 2, "+++++++\n+1.2..+\n+.+++.+\n+.....+\n+++++++\n",
                   Action::BOMB},
        // A bomb here would leave no way out but into its own blast.
        DecisionCase{"DoesNotBombWhereItCannotGetOut", 2, "+++++\n+1#.+\n+++.+\n+..2+\n+++++\n", Action::NONE},
        // The opponent's pocket has one way out, through this tile: a bomb
        // here blocks it and covers the pocket, and the player itself gets away.
        DecisionCase{"TakesAKillThatCannotBeEscaped", 2, "+++++++\n+2.1..+\n+++.+++\n+.....+\n+++++++\n", Action::BOMB},
        // The opponent must leave its bomb's row through the tile on the left.
        // Stepping there as it does keeps both out every tick until the blast,
        // too far ahead for the look over its own actions alone.
        DecisionCase{"ContestsTheTileAnOpponentMustFleeThrough", 2, "+++++++\n+F.2+++\n+++.1.+\n+++++++\n", Action::LEFT},
        // Its bomb blasts next tick, and the one way out is the tile the
        // opponent is expected to flee through as well: with that plan every
        // line ends in the blast. The opponent may stay, so it still runs.
        DecisionCase{"RunsForTheWayOutAnOpponentIsExpectedToTake", 2,
                   "++++++++\n+...1b.+\n+++2++++\n+++C++++\n++++++++\n", Action::LEFT}),
    [](const testing::TestParamInfo<DecisionCase>& info) { return std::string(info.param.name); });

// How deep a decision looks depends on the view and the budget alone: a view
// decided after others is decided as by a player that sees it first. No bomb
// is on these maps, so no memory of who laid one comes into it.
TEST(SearchDepthTest, DoesNotDependOnEarlierDecisions) {
    const Arena::Rules rules = TestRules();
    GameEngine engine(rules);
    const auto startOf = [&](int width, int height, std::uint64_t seed) {
        return MakePlayerView(
            engine.StartRound(Arena::GenerateMap(width, height, 0.6, seed), 0, std::vector<bool>(4, true)), 1);
    };
    const Arena::PlayerView view = startOf(15, 13, 5);
    for (const int budget : {Arena::kMinSearchBudget, 300, 400, 600, Arena::kDefaultSearchBudget}) {
        SearchPlayer fresh(rules, budget);
        const Action action = fresh.Decide(view);
        for (const auto& [width, height, seed] : {std::tuple{15, 13, 7}, std::tuple{41, 41, 3}, std::tuple{101, 101, 9}}) {
            SearchPlayer seasoned(rules, budget);
            seasoned.Decide(startOf(width, height, static_cast<std::uint64_t>(seed)));
            EXPECT_EQ(seasoned.Decide(view), action) << width << " x " << height;
            EXPECT_EQ(seasoned.LastDepth(), fresh.LastDepth()) << width << " x " << height;
            EXPECT_EQ(seasoned.LastTicks(), fresh.LastTicks()) << budget << ": " << width << " x " << height;
        }
    }
}

// An opponent that never moves or bombs is no threat and no help: the round
// is won only by walking up to it, through the blocks, and bombing it where it
// stands. Rounds on a few generated maps, each seat once.
TEST(SearchHuntTest, KillsAnOpponentThatNeverMoves) {
    const Arena::Rules rules = TestRules();
    GameEngine engine(rules);
    int won = 0;
    int rounds = 0;
    for (const std::uint64_t seed : {1U, 2U, 3U}) {
        for (int round = 0; round < 2; ++round, ++rounds) {
            GameState state = engine.StartRound(Arena::GenerateMap(15, 13, 0.6, seed), round, {true, true});
            SearchPlayer search(rules, Arena::kDefaultSearchBudget);
            while (!engine.IsRoundOver(state)) {
                Arena::TickInput input;
                input.actions = {search.Decide(MakePlayerView(state, 1)), Action::NONE};
                engine.Step(state, input);
            }
            won += engine.Winner(state) == 1 ? 1 : 0;
        }
    }
    EXPECT_GE(won, rounds - 1);
}

struct BudgetCase {
    const char* name;
    int width;
    int height;
    int players;
    int budget;
};

void PrintTo(const BudgetCase& c, std::ostream* out) {
    *out << c.name;
}

class SearchBudgetTest : public testing::TestWithParam<BudgetCase> {};

// Plays a few dozen ticks of a real game with every seat searching, and checks
// each decision against the budget and against a second player given the same view.
TEST_P(SearchBudgetTest, StaysWithinItsBudgetAndDecidesTheSameOnTheSameView) {
    const BudgetCase& c = GetParam();
    const Arena::Rules rules = TestRules();
    GameEngine engine(rules);
    GameState state = engine.StartRound(Arena::GenerateMap(c.width, c.height, 0.6, 5), 0,
                                        std::vector<bool>(static_cast<std::size_t>(c.players), true));
    std::vector<SearchPlayer> players(static_cast<std::size_t>(c.players), SearchPlayer(rules, c.budget));
    std::vector<SearchPlayer> twins = players;
    int deepest = 0;
    for (int tick = 0; tick < 40 && !engine.IsRoundOver(state); ++tick) {
        Arena::TickInput input;
        for (std::size_t i = 0; i < players.size(); ++i) {
            Action action = Action::NONE;
            if (state.players[i].alive) {
                const Arena::PlayerView view = MakePlayerView(state, static_cast<int>(i) + 1);
                action = players[i].Decide(view);
                ASSERT_LE(players[i].LastTicks(), c.budget) << "tick " << tick;
                ASSERT_EQ(twins[i].Decide(view), action) << "tick " << tick;
                deepest = std::max(deepest, players[i].LastDepth());
            }
            input.actions.push_back(action);
        }
        engine.Step(state, input);
    }
    EXPECT_GE(deepest, 1);
}

INSTANTIATE_TEST_SUITE_P(Maps, SearchBudgetTest,
                         testing::Values(BudgetCase{"DefaultMapFourPlayers", 15, 13, 4, Arena::kDefaultSearchBudget},
                                         BudgetCase{"LeastBudget", 15, 13, 4, Arena::kMinSearchBudget},
                                         BudgetCase{"LargeMap", 101, 101, 4, Arena::kDefaultSearchBudget}),
                         [](const testing::TestParamInfo<BudgetCase>& info) { return std::string(info.param.name); });

}  // namespace
