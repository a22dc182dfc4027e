/*
 * Plays whole matches on generated maps and checks each engine tick two ways: against invariants
 * that compare the board before and after, and against a slower second implementation of the
 * rules. In each tick the living players decide on the same state, the reference computes its
 * answer from a copy, and only then does the engine advance the real state, which must come out
 * equal. The inputs, states and events of a round are recorded and afterwards replayed from the
 * round's start, so a result that depends on anything but state and input shows up. The
 * configurations at the end vary board, rules and kind of player.
 */
#include "Players/BuiltinPlayer.h"
#include "Engine/GameEngine.h"
#include "Engine/MapGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Arena::Action;
using Arena::GameEngine;
using Arena::GameState;
using Arena::Position;
using Arena::TickEvents;
using Arena::TickInput;

// A blast written out again rather than borrowed from the engine, so that a
// wrong reach there shows up as a difference: the bomb's tile, then in each
// direction up to reach tiles, stopping before a wall or the map's edge and
// on the first block.
void CoverBlast(const GameState& state, Position origin, int reach, std::set<std::pair<int, int>>& covered) {
    // The set is added to and not cleared, so calls for several bombs build the union of their
    // blasts. With reach 2, a bomb at (3,3) and a block at (4,3), the arm to the right covers
    // (4,3) but not (5,3).
    covered.insert({origin.x, origin.y});
    for (auto [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
        for (int step = 1; step <= reach; ++step) {
            const Position tile{origin.x + dx * step, origin.y + dy * step};
            if (!state.Inside(tile) || state.TileAt(tile) == Arena::kWall) {
                break;
            }
            covered.insert({tile.x, tile.y});
            if (state.TileAt(tile) == Arena::kBlock) {
                break;
            }
        }
    }
}

// The tick rules written the plain way: a fixed point over the whole board
// instead of the engine's chain queue. Kill and block credit are left out: they
// depend on an order this version does not have.
GameState ReferenceStep(GameState state, const TickInput& input, const Arena::Rules& rules) {
    // The state came in by value, so the caller's board stays as it was and can still be handed to
    // the engine.
    ++state.tick;
    // Leavers die before the snapshot below is taken, so they neither act nor contest a tile in
    // this tick. Ids count from 1, and one outside the player list is ignored.
    for (int id : input.leaving) {
        if (id >= 1 && id <= static_cast<int>(state.players.size())) {
            state.players[static_cast<std::size_t>(id - 1)].alive = false;
        }
    }
    // Bombs placed in this tick are appended behind this index, which is how the countdown below
    // tells them from older ones.
    const std::size_t old = state.bombs.size();
    // Under the simultaneous rule every action sees the board as the tick found
    // it, and a tile more than one player steps onto takes none of them.
    const bool simultaneous = rules.actionOrder == Arena::ActionOrder::SIMULTANEOUS;
    const GameState start = state;
    // Rows are numbered downwards, so UP lowers y. BOMB and NONE leave the position alone.
    auto targetOf = [](Position position, Action action) {
        position.x += action == Action::LEFT ? -1 : action == Action::RIGHT ? 1 : 0;
        position.y += action == Action::UP ? -1 : action == Action::DOWN ? 1 : 0;
        return position;
    };
    auto isMove = [](Action action) {
        return action != Action::NONE && action != Action::BOMB;
    };
    for (std::size_t i = 0; i < state.players.size(); ++i) {
        Arena::PlayerState& player = state.players[i];
        // An input shorter than the player list means NONE for the players it does not reach.
        Action action = i < input.actions.size() ? input.actions[i] : Action::NONE;
        if (!player.alive || action == Action::NONE) {
            continue;
        }
        // In BY_ID order this is the board being changed, so a player can enter a tile that a
        // lower id has just left. In the simultaneous order that tile still counts as occupied,
        // and two neighbours cannot swap places.
        const GameState& seen = simultaneous ? start : state;
        if (action == Action::BOMB) {
            int mine = 0;
            for (const Arena::Bomb& bomb : seen.bombs) {
                mine += bomb.owner == player.id ? 1 : 0;
            }
            // A refused bomb costs the player the action: nothing is placed and nothing else
            // happens.
            if (seen.BombAt(player.position) == nullptr && mine < rules.maxBombs) {
                state.bombs.push_back({player.position, rules.bombTimer, player.id});
            }
            continue;
        }
        const Position target = targetOf(player.position, action);
        bool contested = false;
        // The loop condition keeps this from running in BY_ID order, where the first to arrive
        // takes the tile. Otherwise a player at (1,1) going RIGHT and one at (3,1) going LEFT both
        // aim at (2,1), and both stay put.
        for (std::size_t j = 0; simultaneous && j < start.players.size(); ++j) {
            const Action other = j < input.actions.size() ? input.actions[j] : Action::NONE;
            contested = contested || (j != i && start.players[j].alive && isMove(other) &&
                                      targetOf(start.players[j].position, other) == target);
        }
        if (!contested && seen.TileAt(target) == Arena::kFloor && seen.BombAt(target) == nullptr &&
            seen.PlayerAt(target) == nullptr) {
            player.position = target;
        }
    }
    // Sized after the placing, so a bomb laid in this very tick has a flag too and can be set off
    // by another blast.
    std::vector<bool> exploding(state.bombs.size(), false);
    // Only older bombs count down. With a bombTimer of 1, a bomb laid in tick 5 keeps its 1
    // through that tick and goes off in tick 6.
    for (std::size_t b = 0; b < old; ++b) {
        exploding[b] = --state.bombs[b].timer <= 0;
    }
    std::set<std::pair<int, int>> covered;
    // Each pass rebuilds the coverage from all bombs known to explode, then adds the bombs it
    // reaches. Take bombs at x = 1, 3 and 5 on an open row with blast 2, the first one expired:
    // pass one sets off the second, pass two the third, and pass three changes nothing. That last
    // pass leaves the coverage complete. The loop ends because each repeat needs a newly exploding
    // bomb.
    for (bool changed = true; changed;) {
        changed = false;
        covered.clear();
        for (std::size_t b = 0; b < state.bombs.size(); ++b) {
            if (exploding[b]) {
                CoverBlast(state, state.bombs[b].position, rules.blast, covered);
            }
        }
        for (std::size_t b = 0; b < state.bombs.size(); ++b) {
            Position p = state.bombs[b].position;
            if (!exploding[b] && covered.count({p.x, p.y}) != 0) {
                exploding[b] = true;
                changed = true;
            }
        }
    }
    // Blocks fall only once the chain is settled. Removing them earlier would let a later blast of
    // the same tick reach through a gap that should still be closed.
    for (auto [x, y] : covered) {
        char& tile = state.tiles[static_cast<std::size_t>(y * state.width + x)];
        if (tile == Arena::kBlock) {
            tile = Arena::kFloor;
        }
    }
    std::vector<Arena::Bomb> kept;
    for (std::size_t b = 0; b < state.bombs.size(); ++b) {
        if (!exploding[b]) {
            kept.push_back(state.bombs[b]);
        }
    }
    state.bombs = kept;
    // Positions are those after the moves, so stepping out of a blast saves a player and stepping
    // into one kills.
    for (Arena::PlayerState& player : state.players) {
        if (player.alive && covered.count({player.position.x, player.position.y}) != 0) {
            player.alive = false;
        }
    }
    return state;
}

struct PlayConfig {
    const char* name;
    int width;
    int height;
    double blocks;
    Arena::Rules rules;
    int players;
    int rounds;
    bool chaos;                      // any action, legal or not, instead of a built-in player
    const char* builtin = "random";  // the built-in in every seat; the search player at its least budget
    // Ticks played, in whole matches. Each decision of the search player
    // simulates hundreds of ticks, so its config plays fewer to stay quick
    // under the sanitizers.
    long long ticks = 20000;
};

// GoogleTest finds this by its name and argument types, and prints the configuration's name in
// place of its raw bytes.
void PrintTo(const PlayConfig& config, std::ostream* out) {
    *out << config.name;
}

class RandomPlayTest : public testing::TestWithParam<PlayConfig> {
protected:
    // The ASSERT macros only return from this function, so the caller has to wrap the call to stop
    // the test as well. Both states must belong to one round, with player id n at index n - 1.
    void CheckInvariants(const GameState& before, const GameState& after, const TickEvents& events,
                         const Arena::Rules& rules) {
        ASSERT_EQ(after.tick, before.tick + 1);
        ASSERT_EQ(events.tick, after.tick);
        for (const Arena::PlayerState& player : after.players) {
            if (player.alive) {
                ASSERT_TRUE(after.Inside(player.position));
                ASSERT_EQ(after.TileAt(player.position), Arena::kFloor);
                // Compares addresses: if two living players shared a tile, the lookup would give
                // the same one for both, and the check would fail for the other.
                ASSERT_EQ(after.PlayerAt(player.position), &player) << "two players on one tile";
            }
            if (!before.players[static_cast<std::size_t>(player.id - 1)].alive) {
                ASSERT_FALSE(player.alive) << "the dead stay dead";
            }
        }
        std::set<std::pair<int, int>> bombTiles;
        std::map<int, int> perOwner;
        for (const Arena::Bomb& bomb : after.bombs) {
            ASSERT_TRUE(bombTiles.insert({bomb.position.x, bomb.position.y}).second) << "two bombs on one tile";
            ASSERT_EQ(after.TileAt(bomb.position), Arena::kFloor);
            // A bomb that counted down to 0 has exploded in this tick and must be gone, so 1 is
            // the least a remaining bomb can show.
            ASSERT_GE(bomb.timer, 1);
            ASSERT_LE(bomb.timer, rules.bombTimer);
            ASSERT_LE(++perOwner[bomb.owner], rules.maxBombs);
        }
        int destroyed = 0;
        for (std::size_t i = 0; i < after.tiles.size(); ++i) {
            if (before.tiles[i] != after.tiles[i]) {
                ASSERT_EQ(before.tiles[i], Arena::kBlock) << "only blocks ever change";
                ASSERT_EQ(after.tiles[i], Arena::kFloor);
                ++destroyed;
            }
        }
        // Equal counts also mean that a block hit by two blasts may be listed only once.
        ASSERT_EQ(destroyed, static_cast<int>(events.blocksDestroyed.size()));
        int died = 0;
        for (std::size_t i = 0; i < after.players.size(); ++i) {
            died += before.players[i].alive && !after.players[i].alive ? 1 : 0;
        }
        ASSERT_EQ(died, static_cast<int>(events.deaths.size()));
        for (const Arena::Death& death : events.deaths) {
            ASSERT_TRUE(death.by.has_value()) << "no one left, so a blast killed them";
            // The dead keep the tile they reached by their last move, and that is where the blast
            // must have been.
            Position at = after.players[static_cast<std::size_t>(death.id - 1)].position;
            ASSERT_TRUE(std::find(events.blasts.begin(), events.blasts.end(), at) != events.blasts.end());
        }
    }
};

TEST_P(RandomPlayTest, InvariantsHoldEveryTickAndTheRecordPlaysBackIdentically) {
    const PlayConfig& c = GetParam();
    GameEngine engine(c.rules);
    long long ticks = 0;
    // Rounds end at any length; whole matches are played until enough ticks were seen.
    for (std::uint64_t seed = 1; ticks < c.ticks; ++seed) {
        // Players live for a whole match and carry over from round to round. They are created for
        // chaos configurations too, although nobody asks them for a decision there.
        std::vector<std::unique_ptr<Arena::BuiltinPlayer>> players;
        for (int id = 1; id <= c.players; ++id) {
            players.push_back(Arena::MakeBuiltinPlayer(c.builtin, c.rules, seed, id, Arena::kMinSearchBudget));
        }
        std::mt19937_64 chaos(seed);
        for (int round = 0; round < c.rounds; ++round) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
            Arena::MapLayout map = Arena::GenerateMap(c.width, c.height, c.blocks, Arena::RoundSeed(seed, round));
            // Kept unchanged beside the running state, because the replay has to begin from
            // exactly this board.
            const GameState start =
                engine.StartRound(map, round, std::vector<bool>(static_cast<std::size_t>(c.players), true));
            GameState state = start;
            std::vector<TickInput> inputs;
            std::vector<GameState> states;
            std::vector<TickEvents> events;
            while (!engine.IsRoundOver(state)) {
                TickInput input;
                for (int id = 1; id <= c.players; ++id) {
                    const Arena::PlayerState& player = state.players[static_cast<std::size_t>(id - 1)];
                    // The dead still get an entry, since actions are matched to players by index.
                    Action action = Action::NONE;
                    if (player.alive) {
                        action =
                            c.chaos
                                ? static_cast<Action>(chaos() % 6)
                                : players[static_cast<std::size_t>(id - 1)]->Decide(Arena::MakePlayerView(state, id));
                    }
                    input.actions.push_back(action);
                }
                // The engine's step changes the state in place, so this copy and the reference
                // result have to be made first.
                const GameState before = state;
                const GameState reference = ReferenceStep(state, input, c.rules);
                events.push_back(engine.Step(state, input));
                ASSERT_NO_FATAL_FAILURE(CheckInvariants(before, state, events.back(), c.rules));
                ASSERT_EQ(state, reference) << "tick " << state.tick << " differs from the plain rules";
                inputs.push_back(input);
                states.push_back(state);
                ++ticks;
            }
            for (auto& player : players) {
                player->OnRoundEnd();
            }
            // The same engine object has played the whole round by now, so anything it remembered
            // from that would make the second run differ.
            GameState again = start;
            for (std::size_t t = 0; t < inputs.size(); ++t) {
                ASSERT_EQ(engine.Step(again, inputs[t]), events[t]);
                ASSERT_EQ(again, states[t]);
            }
        }
    }
}

Arena::Rules MakeRules(int bombTimer, int blast, int maxBombs, int maxTicks,
                       Arena::ActionOrder order = Arena::ActionOrder::SIMULTANEOUS) {
    Arena::Rules rules;
    rules.actionOrder = order;
    rules.bombTimer = bombTimer;
    rules.blast = blast;
    rules.maxBombs = maxBombs;
    rules.maxTicks = maxTicks;
    return rules;
}

// MakeRules takes timer, blast, bombs per player and tick limit, in that order; the numbers after
// it are players and rounds per match. The names become part of the test names, so they must be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Configs, RandomPlayTest,
                         testing::Values(PlayConfig{"Classic", 15, 13, 0.6, MakeRules(8, 2, 1, 600), 4, 5, false},
                                         PlayConfig{"ManyBombsLongBlasts", 15, 13, 0.3, MakeRules(5, 4, 3, 400), 4, 5,
                                                    false},
                                         PlayConfig{"ShortTimers", 11, 9, 0.5, MakeRules(1, 1, 2, 300), 3, 5, false},
                                         PlayConfig{"ChaosTwoPlayers", 9, 7, 0.4, MakeRules(3, 2, 4, 300), 2, 5, true},
                                         PlayConfig{"ChaosEvenSides", 12, 10, 0.7, MakeRules(4, 3, 2, 300), 4, 5, true},
                                         PlayConfig{"OpenFloor", 21, 21, 0.0, MakeRules(6, 3, 2, 500), 4, 3, false},
                                         PlayConfig{"ChaosById", 12, 10, 0.5,
                                                    MakeRules(4, 3, 2, 300, Arena::ActionOrder::BY_ID), 4, 5, true},
                                         PlayConfig{"ClassicById", 15, 13, 0.6,
                                                    MakeRules(8, 2, 1, 600, Arena::ActionOrder::BY_ID), 4, 5, false},
                                         PlayConfig{"SearchSeats", 11, 9, 0.5, MakeRules(5, 3, 2, 300), 3, 3, false,
                                                    "search", 5000}),
                         [](const testing::TestParamInfo<PlayConfig>& info) { return std::string(info.param.name); });

}  // namespace
