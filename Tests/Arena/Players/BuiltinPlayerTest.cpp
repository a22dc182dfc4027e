/*
 * Tests the built-in players directly on the game engine, without processes or sockets. Whole
 * matches are played to gather winners, deaths and bombs, while single decisions are checked on
 * small drawn maps. In each tick a player gets a view made from the shared state and returns an
 * action; the actions are collected in id order and the engine then applies them together,
 * changing the state. Players live for a whole match and are told when a round ends, whereas the
 * state is new each round. Seeds are fixed, so a run can be repeated.
 */
#include "Players/BuiltinPlayer.h"
#include "Arena/Engine/EngineTestMaps.h"
#include "Arena/Players/DecisionCase.h"
#include "Engine/GameEngine.h"
#include "Engine/MapGenerator.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Arena::Action;
using Arena::GameEngine;
using Arena::GameState;
using Arena::MakeBuiltinPlayer;
using Arena::MakePlayerView;
using Arena::Position;
using ArenaTest::DecisionCase;
using ArenaTest::Draw;
using ArenaTest::TestRules;

// Totals over all rounds of a match. Winners has one entry per round, empty when nobody won;
// deaths are in tick order and do not show where one round ends and the next begins.
struct MatchRecord {
    std::vector<std::optional<int>> winners;  // per round
    std::vector<Arena::Death> deaths;
    int invalidActions = 0;
    int bombsLaid = 0;
};

// A whole match on the engine alone, every player built in.
MatchRecord PlayMatch(const std::vector<std::string>& specs, std::uint64_t seed, int rounds,
                      const Arena::Rules& rules = TestRules(), int width = 15, int height = 13) {
    GameEngine engine(rules);
    std::vector<std::unique_ptr<Arena::BuiltinPlayer>> players;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        // Ids count from 1 and indexes from 0, so specs[0] becomes player 1.
        players.push_back(MakeBuiltinPlayer(specs[i], rules, seed, static_cast<int>(i) + 1));
    }
    MatchRecord record;
    for (int round = 0; round < rounds; ++round) {
        // Each round gets its own map seed derived from the match seed, so the rounds differ but
        // the match as a whole is repeatable.
        GameState state = engine.StartRound(Arena::GenerateMap(width, height, 0.6, Arena::RoundSeed(seed, round)),
                                            round, std::vector<bool>(specs.size(), true));
        while (!engine.IsRoundOver(state)) {
            Arena::TickInput input;
            // All decisions are taken before the engine steps, so no player sees another's move of
            // the same tick. A dead player is not asked but still fills its place with NONE;
            // leaving it out would hand the later actions to the wrong players.
            for (std::size_t i = 0; i < players.size(); ++i) {
                bool alive = state.players[i].alive;
                input.actions.push_back(alive ? players[i]->Decide(MakePlayerView(state, static_cast<int>(i) + 1))
                                              : Action::NONE);
            }
            Arena::TickEvents events = engine.Step(state, input);
            for (const Arena::AppliedAction& action : events.actions) {
                record.invalidActions += action.valid ? 0 : 1;
            }
            record.bombsLaid += static_cast<int>(events.bombsLaid.size());
            record.deaths.insert(record.deaths.end(), events.deaths.begin(), events.deaths.end());
        }
        record.winners.push_back(engine.Winner(state));
        // Dead players are told as well, since the same objects go on into the next round.
        for (auto& player : players) {
            player->OnRoundEnd();
        }
    }
    return record;
}

int Wins(const MatchRecord& record, int id) {
    int wins = 0;
    for (const auto& winner : record.winners) {
        // An empty optional is unequal to every number, so a round without a winner counts for
        // nobody.
        wins += winner == id ? 1 : 0;
    }
    return wins;
}

// The yes-or-no check and the factory must agree on each spec. Names such as tulip and remote are
// valid for the arena but are not made here, and matching is case-sensitive.
TEST(BuiltinPlayersTest, KnowsItsSpecs) {
    for (const char* spec : {"idle", "random", "simple"}) {
        EXPECT_TRUE(Arena::IsBuiltinPlayer(spec));
        EXPECT_NE(MakeBuiltinPlayer(spec, TestRules(), 1, 1), nullptr);
    }
    for (const char* spec : {"tulip", "remote", "exec:/bin/true", "Simple", ""}) {
        EXPECT_FALSE(Arena::IsBuiltinPlayer(spec));
        EXPECT_EQ(MakeBuiltinPlayer(spec, TestRules(), 1, 1), nullptr);
    }
}

TEST(BuiltinPlayersTest, ViewShowsWhatABotIsSent) {
    GameState state = Draw("+++++++\n+1.c.2+\n+.+.+3+\n+++++++\n");
    // Index 2 is player 3, drawn at (5, 2); it must vanish from the view made for player 2.
    state.players[2].alive = false;
    Arena::PlayerView view = MakePlayerView(state, 2);
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces.
    EXPECT_EQ(view.self, (Position{5, 1}));
    ASSERT_EQ(view.others.size(), 1u) << "neither itself nor the dead";
    EXPECT_EQ(view.others[0].id, 1);
    ASSERT_EQ(view.bombs.size(), 1u);
    EXPECT_EQ(view.bombs[0].position, (Position{3, 1}));
    // The letter gives the timer: c is the third letter, so the bomb has 3 ticks left.
    EXPECT_EQ(view.bombs[0].timer, 3);
    EXPECT_EQ(view.tiles, state.tiles);
    // Positions outside the map read as wall, so code looking at neighbouring tiles needs no
    // bounds check of its own.
    EXPECT_EQ(view.TileAt({-1, 0}), Arena::kWall);
}

TEST(IdlePlayerTest, NeverActs) {
    MatchRecord record = PlayMatch({"idle", "idle"}, 5, 1, TestRules(2, 8, 1, 50));
    // One round was played and it has no winner, because both players outlive it.
    EXPECT_EQ(record.winners, (std::vector<std::optional<int>>{std::nullopt}));
    EXPECT_EQ(record.bombsLaid, 0);
    EXPECT_TRUE(record.deaths.empty());
}

// Legal as far as the player can tell: two players may still pick the same
// tile in one tick.
TEST(RandomPlayerTest, MakesOnlyLegalMovesAndSometimesBombs) {
    GameEngine engine(TestRules());
    std::vector<std::unique_ptr<Arena::BuiltinPlayer>> players;
    for (int id = 1; id <= 4; ++id) {
        players.push_back(MakeBuiltinPlayer("random", TestRules(), 11, id));
    }
    int bombs = 0;
    int moves = 0;
    // Spells out the match loop instead of calling PlayMatch, because each action has to be
    // compared with the state as it was before the step.
    for (int round = 0; round < 20; ++round) {
        GameState state = engine.StartRound(Arena::GenerateMap(15, 13, 0.6, Arena::RoundSeed(11, round)), round,
                                            {true, true, true, true});
        while (!engine.IsRoundOver(state)) {
            Arena::TickInput input;
            for (int id = 1; id <= 4; ++id) {
                Action action = Action::NONE;
                if (state.players[static_cast<std::size_t>(id - 1)].alive) {
                    Arena::PlayerView view = MakePlayerView(state, id);
                    action = players[static_cast<std::size_t>(id - 1)]->Decide(view);
                    Position target = view.self;
                    // Works out the tile the action aims at. Rows are numbered from the top, so UP
                    // lowers y: from (3, 4), UP aims at (3, 3) and LEFT at (2, 4). BOMB and NONE
                    // leave the target on the player's own tile.
                    target.x += action == Action::LEFT ? -1 : action == Action::RIGHT ? 1 : 0;
                    target.y += action == Action::UP ? -1 : action == Action::DOWN ? 1 : 0;
                    if (action == Action::BOMB) {
                        EXPECT_EQ(state.BombAt(view.self), nullptr);
                        ++bombs;
                    } else if (action != Action::NONE) {
                        EXPECT_EQ(state.TileAt(target), Arena::kFloor);
                        EXPECT_EQ(state.BombAt(target), nullptr);
                        EXPECT_EQ(state.PlayerAt(target), nullptr);
                        ++moves;
                    }
                }
                input.actions.push_back(action);
            }
            engine.Step(state, input);
        }
        for (auto& player : players) {
            player->OnRoundEnd();
        }
    }
    // The first bound asks for more than one bomb per round on average over 20 rounds; the second
    // scales with it, so 25 bombs would need more than 250 moves.
    EXPECT_GT(bombs, 20);
    EXPECT_GT(moves, 10 * bombs) << "bombs only sometimes";
}

TEST(RandomPlayerTest, SameSeedSameGameOtherSeedOtherGame) {
    auto deaths = [](std::uint64_t seed) {
        std::vector<int> ids;
        for (const Arena::Death& death : PlayMatch({"random", "random", "random"}, seed, 5).deaths) {
            // Packs victim and bomb owner into one number: 23 means player 2 fell to player 3's
            // bomb, and 20 that no owner is known. This is unambiguous because ids start at 1 and
            // stay below 10.
            ids.push_back(death.id * 10 + death.by.value_or(0));
        }
        return ids;
    };
    EXPECT_EQ(deaths(3), deaths(3));
    EXPECT_NE(PlayMatch({"random", "random"}, 3, 5).bombsLaid, PlayMatch({"random", "random"}, 4, 5).bombsLaid);
}

TEST(SimplePlayerTest, BeatsIdleAndNeverDiesByItsOwnBomb) {
    for (std::uint64_t seed : {1ULL, 2ULL, 3ULL}) {
        MatchRecord record = PlayMatch({"simple", "idle"}, seed, 10);
        // Leaves room for one round in ten that is not won, for example one that runs out of
        // ticks.
        EXPECT_GE(Wins(record, 1), 9) << "seed " << seed;
        for (const Arena::Death& death : record.deaths) {
            // Idle lays no bombs, so a death of player 1 could only come from its own. The check
            // therefore refuses every death of that player without looking at the owner.
            EXPECT_NE(death.id, 1) << "seed " << seed;
        }
    }
}

TEST(SimplePlayerTest, BeatsRandomMostOfTheTime) {
    int simpleWins = 0;
    int randomWins = 0;
    int rounds = 0;
    for (std::uint64_t seed : {1ULL, 2ULL, 3ULL, 4ULL}) {
        MatchRecord record = PlayMatch({"random", "simple", "random", "random"}, seed, 10);
        simpleWins += Wins(record, 2);
        randomWins += Wins(record, 1) + Wins(record, 3) + Wins(record, 4);
        rounds += 10;
    }
    // Draws count towards the rounds, so they weigh against the simple player: it needs at least
    // 21 wins out of 40. The next line also asks for more than twice the wins of the three random
    // players together.
    EXPECT_GT(simpleWins * 2, rounds) << simpleWins << " of " << rounds;
    EXPECT_GT(simpleWins, 2 * randomWins);
}

class SimpleDecisionTest : public testing::TestWithParam<DecisionCase> {};

TEST_P(SimpleDecisionTest, ChoosesTheCarefulAction) {
    const DecisionCase& c = GetParam();
    GameState state = Draw(c.map);
    // The player gets the blast through its rules when it is made, so each case builds a new one
    // with its own reach.
    auto simple = MakeBuiltinPlayer("simple", TestRules(c.blast), 1, 1);
    EXPECT_EQ(simple->Decide(MakePlayerView(state, 1)), c.expected);
}

// Player 1 is the one that decides in each case. In BombsABlockWithAWayOut, a bomb at (1, 1) with
// blast 2 covers (1, 2) and (1, 3), so the way out is down, down, right to (2, 3). The case name
// becomes part of the test name, so it must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Decisions, SimpleDecisionTest,
    testing::Values(
        // The bomb reaches two tiles left; the way down is the shortest way out.
        DecisionCase{"LeavesByTheShortestSafeRoute", 2, "+++++++\n+1.c..+\n+.+++.+\n+.+.2.+\n+++++++\n", Action::DOWN},
        // Stepping right now would meet the blast from below; one tick later it is over.
        DecisionCase{"WaitsForABlastToPassBeforeLeaving", 1, "+++++++\n+e1...+\n+++A+++\n+...2.+\n+++++++\n",
                     Action::NONE},
        DecisionCase{"BombsABlockWithAWayOut", 2, "+++++++\n+1#...+\n+.+.+.+\n+.....+\n+....2+\n+++++++\n",
                     Action::BOMB},
        DecisionCase{"DoesNotBombWithoutAWayOut", 2, "+++++\n+1#.+\n+++.+\n+..2+\n+++++\n", Action::NONE},
        DecisionCase{"BombsAnOpponentInReach", 2, "+++++++\n+1.2..+\n+.+.+.+\n+.....+\n+++++++\n", Action::BOMB},
        DecisionCase{"DoesNotBombAnOpponentWithoutAWayOut", 2, "++++\n+12+\n++++\n", Action::NONE},
        // The only way out runs through a player, who may never step aside.
        DecisionCase{"DoesNotCountOnAPlayerMakingWay", 2, "+++++++\n+.12.#+\n+++.+++\n+++++++\n", Action::NONE},
        DecisionCase{"WalksTowardsTheNearestBlock", 2, "+++++++++\n+1...#..+\n+.+++++.+\n+......2+\n+++++++++\n",
                     Action::RIGHT},
        // Its own bomb below leaves the tile above as the only way out.
        DecisionCase{"EscapesItsOwnBomb", 2, "+++++\n+.+.+\n+1a.+\n+.+2+\n+++++\n", Action::UP}),
    [](const testing::TestParamInfo<DecisionCase>& info) { return std::string(info.param.name); });

// The only way to the block runs past a bomb's blast line: the simple player
// does not stand in it while the bomb is live, and outlives the blast.
TEST(SimplePlayerTest, NeverWalksIntoAThreatenedTile) {
    // The bomb at (4, 3) with blast 2 reaches up through (4, 2) to (4, 1), which lies on the
    // player's path from (1, 1) to the block at (7, 1). Walking straight on would put the player
    // there after three moves.
    GameState state = Draw(
        "+++++++++\n"
        "+1.....#+\n"
        "++++.++++\n"
        "+...E..2+\n"
        "+++++++++\n");
    GameEngine engine(TestRules(2));
    auto simple = MakeBuiltinPlayer("simple", TestRules(2), 1, 1);
    // Five ticks are enough for the drawn bomb to go off, as the check after the loop confirms.
    for (int tick = 0; tick < 5; ++tick) {
        ASSERT_TRUE(state.players[0].alive);
        Arena::TickInput input;
        input.actions = {simple->Decide(MakePlayerView(state, 1)), Action::NONE};
        engine.Step(state, input);
        // The tile is forbidden only while a bomb is left after the step; once it has exploded the
        // player may enter.
        if (!state.bombs.empty()) {
            EXPECT_NE(state.players[0].position, (Position{4, 1})) << "tick " << state.tick;
        }
    }
    EXPECT_TRUE(state.bombs.empty());
    EXPECT_TRUE(state.players[0].alive);
}

}  // namespace
