#include "Players/SearchPlayer.h"
#include "Arena/Engine/EngineTestMaps.h"
#include "Arena/Players/DecisionCase.h"
#include "Engine/GameEngine.h"
#include "Engine/MapGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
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

// Two deterministic players fell into this dance in a real match: the
// opponent stepped right and left between two tiles, and `search` stepped up
// and down in time with it, the same two states for 400 ticks with blocks
// still standing. Against the same steps it must leave the dance and play.
TEST(SearchCycleTest, LeavesADanceOfRepeatedStates) {
    const Arena::Rules rules = TestRules();
    GameEngine engine(rules);
    GameState state = Draw(
        "+++++++++++++++++++++++++\n"
        "+........#.#............+\n"
        "+.+.+.+.+.+.+.+.+.+.+.+.+\n"
        "+...2...................+\n"
        "+.+.+.+.+.+.+.+.+.+.+.+.+\n"
        "+....1............#...#.+\n"
        "+.+.+.+.+.+.+.+.+.+#+#+#+\n"
        "+.......#..........#.#..+\n"
        "+.+.+.+.+#+.+.+.+.+.+.+.+\n"
        "+.....#.#..##.#..#....#.+\n"
        "+.+.+.+.+.+.+.+.+#+#+#+#+\n"
        "+#..#######.##..#.#####.+\n"
        "+#+#+.+#+.+#+.+#+#+.+#+#+\n"
        "+###.###..#.###.#..#####+\n"
        "+.+#+#+#+#+#+#+.+#+.+.+#+\n"
        "+##.#.#..###.#..#..###.#+\n"
        "+#+#+#+#+.+.+.+#+#+#+#+.+\n"
        "+#.....#....#...##.#..##+\n"
        "+.+.+#+.+.+.+.+#+#+#+#+#+\n"
        "+..#.....#..###..#####..+\n"
        "+#+.+.+#+.+.+#+.+#+.+.+.+\n"
        "+.###.###.#.##....#.###.+\n"
        "+.+.+#+#+#+.+#+.+#+#+.+.+\n"
        "+...#.#.##.#.##.######..+\n"
        "+++++++++++++++++++++++++\n");
    SearchPlayer search(rules, Arena::kDefaultSearchBudget);
    std::vector<Arena::Position> visited;
    for (int tick = 0; tick < 40 && !engine.IsRoundOver(state); ++tick) {
        Arena::TickInput input;
        const bool right = state.players[1].position == Arena::Position{3, 3};
        input.actions = {search.Decide(MakePlayerView(state, 1)), right ? Action::RIGHT : Action::LEFT};
        engine.Step(state, input);
        if (std::find(visited.begin(), visited.end(), state.players[0].position) == visited.end()) {
            visited.push_back(state.players[0].position);
        }
    }
    EXPECT_GT(visited.size(), 3U);
}

// A real game to play: the map generated from `mapSeed`, every seat searching
// with `budget`.
struct GameCase {
    const char* name;
    int width;
    int height;
    int players;
    std::uint64_t mapSeed;
    int budget = Arena::kDefaultSearchBudget;
};

void PrintTo(const GameCase& c, std::ostream* out) {
    *out << c.name;
}

GameState StartOf(GameEngine& engine, const GameCase& c) {
    return engine.StartRound(Arena::GenerateMap(c.width, c.height, 0.6, c.mapSeed), 0,
                             std::vector<bool>(static_cast<std::size_t>(c.players), true));
}

// The view the arena would send if the other players' ids were shuffled:
// each opponent keeps its tile under its new id, listed in the order of ids.
Arena::PlayerView Relabelled(Arena::PlayerView view, const std::map<int, int>& labels) {
    for (Arena::PlayerView::Other& other : view.others) {
        other.id = labels.at(other.id);
    }
    std::sort(view.others.begin(), view.others.end(),
              [](const Arena::PlayerView::Other& a, const Arena::PlayerView::Other& b) { return a.id < b.id; });
    return view;
}

class SearchRelabellingTest : public testing::TestWithParam<GameCase> {};

// Ids are labels: who is called 2 and who 3 changes nothing on the board. A
// real game with every seat searching; beside each seat, one player per way of
// relabelling its opponents sees the whole game under those labels, so what it
// remembers (who laid which bomb, how well each was foretold) is relabelled
// too, and it must take the seat's action every tick.
TEST_P(SearchRelabellingTest, ChoosesTheSameWhateverItsOpponentsAreCalled) {
    const GameCase& c = GetParam();
    const Arena::Rules rules = TestRules();
    GameEngine engine(rules);
    GameState state = StartOf(engine, c);
    struct Relabelling {
        std::map<int, int> labels;
        SearchPlayer player;
    };
    std::vector<std::vector<Relabelling>> seats(static_cast<std::size_t>(c.players));
    for (int id = 1; id <= c.players; ++id) {
        std::vector<int> others;
        for (int other = 1; other <= c.players; ++other) {
            if (other != id) {
                others.push_back(other);
            }
        }
        std::vector<int> labels = others;
        do {
            Relabelling relabelling{{}, SearchPlayer(rules, c.budget)};
            for (std::size_t k = 0; k < others.size(); ++k) {
                relabelling.labels[others[k]] = labels[k];
            }
            seats[static_cast<std::size_t>(id - 1)].push_back(std::move(relabelling));
        } while (std::next_permutation(labels.begin(), labels.end()));
    }
    for (int tick = 0; tick < 70 && !engine.IsRoundOver(state); ++tick) {
        Arena::TickInput input;
        for (std::size_t seat = 0; seat < seats.size(); ++seat) {
            Action action = Action::NONE;
            if (state.players[seat].alive) {
                const Arena::PlayerView view = MakePlayerView(state, static_cast<int>(seat) + 1);
                action = seats[seat].front().player.Decide(view);
                for (std::size_t other = 1; other < seats[seat].size(); ++other) {
                    Relabelling& relabelling = seats[seat][other];
                    ASSERT_EQ(relabelling.player.Decide(Relabelled(view, relabelling.labels)), action)
                        << "seat " << seat + 1 << ", tick " << tick << ", relabelling " << other;
                }
            }
            input.actions.push_back(action);
        }
        engine.Step(state, input);
    }
}

INSTANTIATE_TEST_SUITE_P(Games, SearchRelabellingTest,
                         testing::Values(GameCase{"SmallMapFourPlayers", 9, 9, 4, 5, Arena::kMinSearchBudget},
                                         GameCase{"SmallMapFourPlayersOtherMap", 9, 9, 4, 3, Arena::kMinSearchBudget},
                                         GameCase{"ThreePlayers", 11, 11, 3, 2, Arena::kMinSearchBudget}),
                         [](const testing::TestParamInfo<GameCase>& info) { return std::string(info.param.name); });

class SearchBudgetTest : public testing::TestWithParam<GameCase> {};

// Plays a few dozen ticks of a real game with every seat searching, and checks
// each decision against the budget and against a second player given the same view.
TEST_P(SearchBudgetTest, StaysWithinItsBudgetAndDecidesTheSameOnTheSameView) {
    const GameCase& c = GetParam();
    const Arena::Rules rules = TestRules();
    GameEngine engine(rules);
    GameState state = StartOf(engine, c);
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
                         testing::Values(GameCase{"DefaultMapFourPlayers", 15, 13, 4, 5},
                                         GameCase{"LeastBudget", 15, 13, 4, 5, Arena::kMinSearchBudget},
                                         GameCase{"LargeMap", 101, 101, 4, 5}),
                         [](const testing::TestParamInfo<GameCase>& info) { return std::string(info.param.name); });

}  // namespace
