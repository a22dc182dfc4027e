/*
 * Plays short rounds on maps drawn as text and compares what the engine leaves in the state and
 * what it reports with hand-worked results. A typical test draws a state, builds an engine from a
 * set of rules and calls Step once per tick; Step changes the state in place and returns that
 * tick's events, so the order of calls is the timeline. Within a tick, leaving players go first,
 * then actions, then blasts and deaths, then the end-of-round check, and many expectations depend
 * on that order. The last tests cover round setup, rule limits and action names.
 */
#include "Arena/Engine/EngineTestMaps.h"
#include "Engine/GameEngine.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Arena::Action;
using Arena::GameEngine;
using Arena::GameState;
using Arena::Position;
using Arena::TickEvents;
using Arena::TickInput;
using ArenaTest::Draw;
using ArenaTest::Render;
using ArenaTest::TestRules;

// Actions are matched to players by index: entry 0 belongs to player 1, entry 1 to player 2. A
// dead or idle player therefore still needs an entry when someone after it acts.
TickInput Acts(std::vector<Action> actions) {
    TickInput input;
    input.actions = std::move(actions);
    return input;
}

// Dead players are included, so an expected list needs an entry for everyone drawn on the map, in
// id order.
std::vector<Position> Positions(const GameState& state) {
    std::vector<Position> positions;
    for (const auto& player : state.players) {
        positions.push_back(player.position);
    }
    return positions;
}

// One tick on one map. A player whose action is NONE adds no letter to the outcomes, so that
// string can be shorter than the list of actions: {R, N} with a successful move gives just "A".
struct MoveCase {
    const char* name;
    const char* map;
    std::vector<Action> actions;
    std::vector<Position> expected;
    /// Per acting player, in id order: A applied, I invalid (refused by the
    /// board), B blocked (refused only because of the other players).
    const char* outcomes;
    Arena::ActionOrder order = Arena::ActionOrder::SIMULTANEOUS;
    // Ids that leave in this tick. Aggregate initialization is positional, so a case that sets
    // this must also spell out the order before it.
    std::vector<int> leaving = {};
};

// GoogleTest finds this overload through the argument's type and prints the case name in place of
// the raw bytes of the struct. The other case types below have one for the same reason.
void PrintTo(const MoveCase& c, std::ostream* out) {
    *out << c.name;
}

// Only the parameterized tests use this fixture. They run under the name Moves/MoveTest, which is
// why plain TESTs can share the suite name MoveTest without a clash.
class MoveTest : public testing::TestWithParam<MoveCase> {};

TEST_P(MoveTest, AppliesTheTicksActions) {
    const MoveCase& c = GetParam();
    GameState state = Draw(c.map);
    Arena::Rules rules = TestRules();
    // Set before the engine is built, because the rules reach it through the constructor.
    rules.actionOrder = c.order;
    GameEngine engine(rules);
    TickInput input = Acts(c.actions);
    input.leaving = c.leaving;
    TickEvents events = engine.Step(state, input);
    EXPECT_EQ(Positions(state), c.expected);
    std::string outcomes;
    // One entry is expected per living player that acted. Valid and blocked exclude each other,
    // and an entry with neither flag means that the board itself refused the action.
    for (const auto& applied : events.actions) {
        EXPECT_FALSE(applied.valid && applied.blocked) << applied.id;
        outcomes += applied.valid ? 'A' : applied.blocked ? 'B' : 'I';
    }
    EXPECT_EQ(outcomes, c.outcomes);
}

// One-letter names keep each action list short enough to read beside its map.
const Action U = Action::UP;
const Action D = Action::DOWN;
const Action L = Action::LEFT;
const Action R = Action::RIGHT;
const Action N = Action::NONE;
const Action B = Action::BOMB;
const Arena::ActionOrder kById = Arena::ActionOrder::BY_ID;
const Arena::ActionOrder kSimultaneous = Arena::ActionOrder::SIMULTANEOUS;

// Simultaneous moves are judged by where everyone stood when the actions began. In "+.21.+" with
// both going right, player 1 gets from x=3 to x=4, but player 2 may not enter x=3, which was taken
// at that point: "AB". With BY_ID, player 1 has already gone when player 2 is handled, so both
// move: "AA". In the case with bomb 'a', the move is refused although the bomb goes off in that
// same tick, since bombs explode after the moves.
INSTANTIATE_TEST_SUITE_P(
    Moves, MoveTest,
    testing::Values(
        MoveCase{"IntoFloor", "+++++\n+1.2+\n+++++\n", {R, N}, {{2, 1}, {3, 1}}, "A"},
        MoveCase{"UpIntoFloorLeftIntoWall",
                 "+++++\n+...+\n+.1.+\n+...+\n+2..+\n+++++\n",
                 {U, L},
                 {{2, 1}, {1, 4}},
                 "AI"},
        MoveCase{"IntoWall", "+++++\n+1.2+\n+++++\n", {U, D}, {{1, 1}, {3, 1}}, "II"},
        MoveCase{"IntoBlock", "+++++\n+1#2+\n+++++\n", {R, L}, {{1, 1}, {3, 1}}, "II"},
        MoveCase{"IntoBomb", "++++++\n+1i.2+\n++++++\n", {R, N}, {{1, 1}, {4, 1}}, "I"},
        MoveCase{"IntoBombThatExplodesThisTick", "+++++++\n+1a...+\n+++++2+\n", {R, N}, {{1, 1}, {5, 2}}, "I"},
        MoveCase{"IntoPlayerThatStays", "++++\n+12+\n++++\n", {R, N}, {{1, 1}, {2, 1}}, "B"},
        MoveCase{"OffTheEdgeOfABorderlessMap", "1..\n...\n..2\n", {U, R}, {{0, 0}, {2, 2}}, "II"},
        MoveCase{"OffTheEdgeLeftAndDown", "1..\n...\n..2\n", {L, D}, {{0, 0}, {2, 2}}, "II"},
        // Conflicts: each is drawn with the ids both ways round where they could matter.
        MoveCase{"IntoTileLeftByLowerId", "++++++\n+.21.+\n++++++\n", {R, R}, {{4, 1}, {2, 1}}, "AB"},
        MoveCase{"IntoTileLeftByHigherId", "++++++\n+.12.+\n++++++\n", {R, R}, {{2, 1}, {4, 1}}, "BA"},
        MoveCase{"SameTargetBothStay", "+++++\n+1.2+\n+++++\n", {R, L}, {{1, 1}, {3, 1}}, "BB"},
        MoveCase{"SwapBothStay", "++++\n+12+\n++++\n", {R, L}, {{1, 1}, {2, 1}}, "BB"},
        MoveCase{"ThreeIntoOneTileAllStay",
                 "+++++\n+.1.+\n+2.3+\n+++++\n",
                 {D, R, L},
                 {{2, 1}, {1, 2}, {3, 2}},
                 "BBB"},
        MoveCase{"TwoContestAThirdMovesOn",
                 "++++++\n+1.2.+\n+...3+\n++++++\n",
                 {R, L, U},
                 {{1, 1}, {3, 1}, {4, 1}},
                 "BBA"},
        MoveCase{"RingOfFourAllStay",
                 "++++\n+12+\n+43+\n++++\n",
                 {R, D, L, U},
                 {{1, 1}, {2, 1}, {2, 2}, {1, 2}},
                 "BBBB"},
        MoveCase{"OntoABombLaidThisTick", "++++\n+12+\n++++\n", {R, B}, {{1, 1}, {2, 1}}, "BA"},
        MoveCase{
            "OntoTheTileOfAPlayerWhoLeft", "++++\n+12+\n++++\n", {R, N}, {{2, 1}, {2, 1}}, "A", kSimultaneous, {2}},
        // Replays of versions 1 and 2 keep the order they were played in.
        MoveCase{
            "ByIdIntoTileLeftByLowerId", "++++++\n+.21.+\n++++++\n", {R, R}, {{4, 1}, {3, 1}}, "AA", kById},
        MoveCase{
            "ByIdIntoTileLeftByHigherId", "++++++\n+.12.+\n++++++\n", {R, R}, {{2, 1}, {4, 1}}, "BA", kById},
        MoveCase{"ByIdSameTargetLowerIdWins", "+++++\n+1.2+\n+++++\n", {R, L}, {{2, 1}, {3, 1}}, "AB", kById},
        MoveCase{"ByIdSwapBothStay", "++++\n+12+\n++++\n", {R, L}, {{1, 1}, {2, 1}}, "BB", kById}),
    [](const testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

// A bomb blocks entering its tile but not leaving it. With the default timer of 8 the bomb is
// still there in tick 3, when the player at (2,1) tries to step back onto (1,1) and is refused.
TEST(MoveTest, LeavesOwnBombButCannotReturn) {
    GameState state = Draw("+++++\n+1.2+\n+++++\n");
    GameEngine engine(TestRules());
    engine.Step(state, Acts({B, N}));
    ASSERT_EQ(state.bombs.size(), 1u);
    TickEvents away = engine.Step(state, Acts({R, N}));
    EXPECT_TRUE(away.actions[0].valid);
    TickEvents back = engine.Step(state, Acts({L, N}));
    EXPECT_FALSE(back.actions[0].valid);
    EXPECT_EQ(state.players[0].position, (Position{2, 1}));
}

TEST(MoveTest, DeadPlayersNeitherActNorBlock) {
    GameState state = Draw("+++++\n+.12+\n+.3.+\n+++++\n");
    // Draw makes only living players, so the death is set by hand. Player 3 keeps its place in the
    // list, which keeps index and id in step.
    state.players[2].alive = false;
    GameEngine engine(TestRules());
    TickEvents events = engine.Step(state, Acts({D, N, U}));
    // Player 2 did nothing and player 3 is dead, so only player 1 is reported. It ends on (2,2),
    // the tile where dead player 3 still has its position.
    ASSERT_EQ(events.actions.size(), 1u);
    EXPECT_EQ(events.actions[0].id, 1);
    EXPECT_TRUE(events.actions[0].valid);
    EXPECT_EQ(state.players[0].position, (Position{2, 2}));
    EXPECT_EQ(state.players[2].position, (Position{2, 2}));
}

TEST(BombTest, LaysWithTheFullTimerAndReportsIt) {
    GameState state = Draw("+++++\n+1.2+\n+++++\n");
    GameEngine engine(TestRules(2, 5));
    TickEvents events = engine.Step(state, Acts({B, N}));
    ASSERT_EQ(state.bombs.size(), 1u);
    // The timer still reads the full 5 after the tick in which the bomb was laid: the countdown
    // starts with the next tick.
    EXPECT_EQ(state.bombs[0], (Arena::Bomb{{1, 1}, 5, 1}));
    ASSERT_EQ(events.bombsLaid.size(), 1u);
    EXPECT_EQ(events.bombsLaid[0], (Arena::BombLaid{1, {1, 1}}));
    EXPECT_TRUE(events.actions[0].valid);
}

TEST(BombTest, OneBombPerTile) {
    GameState state = Draw("+++++\n+1.2+\n+++++\n");
    // A limit of 3 bombs leaves the occupied tile as the only reason to refuse the second one.
    GameEngine engine(TestRules(2, 8, 3));
    engine.Step(state, Acts({B, N}));
    TickEvents again = engine.Step(state, Acts({B, N}));
    EXPECT_FALSE(again.actions[0].valid);
    EXPECT_TRUE(again.bombsLaid.empty());
    EXPECT_EQ(state.bombs.size(), 1u);
}

struct BombLimitCase {
    int maxBombs;
    std::vector<bool> valid;  // of the BOMB actions in ticks 1, 3, 5
};

void PrintTo(const BombLimitCase& c, std::ostream* out) {
    *out << "max bombs " << c.maxBombs;
}

class BombLimitTest : public testing::TestWithParam<BombLimitCase> {};

TEST_P(BombLimitTest, CountsOnlyLiveBombsOfTheSamePlayer) {
    GameState state = Draw("+++++++++\n+1.....2+\n+++++++++\n");
    // With a timer of 20, nothing explodes during the six ticks played here, so every bomb laid
    // stays live and counts against its owner.
    GameEngine engine(TestRules(0, 20, GetParam().maxBombs));
    std::vector<bool> valid;
    for (int i = 0; i < 3; ++i) {
        // Player 2's bombs never count against player 1.
        valid.push_back(engine.Step(state, Acts({B, B})).actions[0].valid);
        // Both players step aside so that the next attempt is on a tile without a bomb; otherwise
        // the rule of one bomb per tile would refuse it and hide the limit. The last pair of moves
        // meets at x=4 and is blocked, which no longer matters because the third attempt is over.
        engine.Step(state, Acts({R, L}));
    }
    EXPECT_EQ(valid, GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Limits, BombLimitTest,
                         testing::Values(BombLimitCase{1, {true, false, false}}, BombLimitCase{2, {true, true, false}},
                                         BombLimitCase{3, {true, true, true}}));

TEST(BombTest, ABombThatExplodedFreesItsPlayersLimit) {
    GameState state = Draw("+++++++\n+1...2+\n+++++++\n");
    // Reach 0 confines the blast to the bomb's own tile, so player 1 survives at (2,1) after
    // stepping off (1,1).
    GameEngine engine(TestRules(0, 2, 1));
    EXPECT_TRUE(engine.Step(state, Acts({B, N})).actions[0].valid);
    engine.Step(state, Acts({R, N}));
    // Actions come before explosions within a tick. In tick 3 the first bomb is still live when
    // the new one is refused, and it explodes later in that same tick; the slot is free from tick
    // 4.
    EXPECT_FALSE(engine.Step(state, Acts({B, N})).actions[0].valid) << "first bomb still live";
    EXPECT_TRUE(state.bombs.empty()) << "it explodes in tick 1 + 2";
    EXPECT_TRUE(engine.Step(state, Acts({B, N})).actions[0].valid);
}

class TimerTest : public testing::TestWithParam<int> {};

// A bomb laid in tick t with timer T shows T after tick t (what the bots see in
// tick t + 1), counts down by one each tick and explodes in tick t + T.
TEST_P(TimerTest, LaidInTickTExplodesInTickTPlusT) {
    const int timer = GetParam();
    GameState state = Draw("+++++++++++\n+1.......2+\n+++++++++++\n");
    GameEngine engine(TestRules(0, timer));
    // Two ticks pass first so that the bomb is laid in tick 3 rather than tick 1, which shows that
    // the timer counts from the laying and not from the start of the round. The step right puts
    // the bomb on (2,1).
    engine.Step(state, Acts({N, N}));
    engine.Step(state, Acts({R, N}));
    const int laidIn = 3;
    TickEvents laid = engine.Step(state, Acts({B, N}));
    ASSERT_EQ(laid.tick, laidIn);
    ASSERT_EQ(state.bombs.size(), 1u);
    EXPECT_EQ(state.bombs[0].timer, timer);
    EXPECT_TRUE(laid.blasts.empty());
    // Covers the ticks between laying and exploding. For timer 8 these are ticks 4 to 10, with the
    // timer reading 7 down to 1; for timer 1 there are none and the next Step already explodes the
    // bomb.
    for (int tick = laidIn + 1; tick < laidIn + timer; ++tick) {
        TickEvents events = engine.Step(state, Acts({R, N}));
        ASSERT_EQ(events.tick, tick);
        EXPECT_TRUE(events.blasts.empty()) << "tick " << tick;
        ASSERT_EQ(state.bombs.size(), 1u);
        EXPECT_EQ(state.bombs[0].timer, laidIn + timer - tick);
    }
    TickEvents blast = engine.Step(state, Acts({N, N}));
    EXPECT_EQ(blast.tick, laidIn + timer);
    EXPECT_EQ(blast.blasts, (std::vector<Position>{{2, 1}}));
    EXPECT_TRUE(state.bombs.empty());
}

INSTANTIATE_TEST_SUITE_P(Timers, TimerTest, testing::Values(1, 2, 3, 8));

// The map before holds players and bombs, but the one after shows tiles and blast marks only,
// because Render draws neither. A destroyed block that was hit appears as 'x'.
struct BlastCase {
    const char* name;
    int reach;
    const char* before;
    const char* after;  // tiles after the tick, 'x' on every blast tile
};

void PrintTo(const BlastCase& c, std::ostream* out) {
    *out << c.name;
}

class BlastTest : public testing::TestWithParam<BlastCase> {};

TEST_P(BlastTest, CoversReachStoppedByWallsAndBlocks) {
    const BlastCase& c = GetParam();
    GameState state = Draw(c.before);
    GameEngine engine(TestRules(c.reach));
    // No actions are given. The bomb is drawn as 'a', timer 1, so this single tick sets it off.
    TickEvents events = engine.Step(state, {});
    EXPECT_EQ(Render(state, events.blasts), c.after);
    EXPECT_TRUE(state.bombs.empty());
}

// The blast runs in four straight lines from the bomb and never diagonally. In WallsStop the bomb
// is at (2,2) with reach 2: the wall above ends that arm at once and stays unmarked, the left arm
// covers only x=1, and the right arm gets its full two tiles, x=3 and x=4. A block, in contrast,
// is itself covered before it stops the arm.
INSTANTIATE_TEST_SUITE_P(
    Reach, BlastTest,
    testing::Values(
        BlastCase{"OpenFloor", 2,
                  "+++++++++\n+.......+\n+.......+\n+...a...+\n+.......+\n+......1+\n+2......+\n+++++++++\n",
                  "+++++++++\n+...x...+\n+...x...+\n+.xxxxx.+\n+...x...+\n+...x...+\n+.......+\n+++++++++\n"},
        BlastCase{"ReachZero", 0, "+++++\n+1a2+\n+++++\n", "+++++\n+.x.+\n+++++\n"},
        BlastCase{"WallsStop", 2, "+++++++\n+1+.+.+\n+.a..2+\n+++++++\n", "+++++++\n+.+.+.+\n+xxxx.+\n+++++++\n"},
        BlastCase{"BlockStopsAndIsDestroyed", 3, "++++++++\n+1a.##.+\n+#.....+\n+.....2+\n++++++++\n",
                  // The second block survives; the destroyed one reads as floor.
                  "++++++++\n+xxxx#.+\n+#x....+\n+.x....+\n++++++++\n"},
        BlastCase{"EdgeOfABorderlessMap", 5, "a...\n....\n1..2\n", "xxxx\nx...\nx...\n"}),
    [](const testing::TestParamInfo<BlastCase>& info) { return std::string(info.param.name); });

TEST(BlastTest, DestroyedBlocksAreCreditedToTheBombOwner) {
    GameState state = Draw("+++++++\n+#a.A#+\n+1...2+\n+++++++\n");
    // With reach 1 the two bombs, two tiles apart, do not touch each other, so each block has a
    // single possible owner to credit.
    GameEngine engine(TestRules(1));
    TickEvents events = engine.Step(state, {});
    EXPECT_EQ(events.blocksDestroyed, (std::vector<Arena::BlockDestroyed>{{{1, 1}, 1}, {{5, 1}, 2}}));
    EXPECT_EQ(state.TileAt({1, 1}), Arena::kFloor);
    EXPECT_EQ(state.TileAt({5, 1}), Arena::kFloor);
}

// Only 'a' is due. With reach 2 it hits 'i' at x=3, which hits 'I' at x=5, and that blast runs on
// to x=7, so bombs with timer 9 go off eight ticks early. The players stand in row 3 at x=2 and
// x=6, between the arms that come down at x=1, 3 and 5.
TEST(ChainTest, ABlastSetsOffEveryBombItReachesInTheSameTick) {
    GameState state = Draw(
        "+++++++++\n"
        "+a.i.I..+\n"
        "+.+.+.+.+\n"
        "+.1...2.+\n"
        "+++++++++\n");
    GameEngine engine(TestRules(2));
    TickEvents events = engine.Step(state, {});
    EXPECT_EQ(Render(state, events.blasts),
              "+++++++++\n"
              "+xxxxxxx+\n"
              "+x+x+x+.+\n"
              "+x.x.x..+\n"
              "+++++++++\n");
    EXPECT_TRUE(state.bombs.empty());
    EXPECT_TRUE(events.deaths.empty());
}

struct ShieldCase {
    const char* name;
    const char* map;
};

void PrintTo(const ShieldCase& c, std::ostream* out) {
    *out << c.name;
}

class ChainShieldTest : public testing::TestWithParam<ShieldCase> {};

TEST_P(ChainShieldTest, WallsAndBlocksKeepABombFromTheChain) {
    GameState state = Draw(GetParam().map);
    // Reach 3 would cover the second bomb, two tiles away, so only the obstacle between them can
    // keep it from exploding.
    GameEngine engine(TestRules(3));
    engine.Step(state, {});
    // The block in the second case is destroyed in this very tick and still shields the bomb
    // behind it.
    ASSERT_EQ(state.bombs.size(), 1u);
    EXPECT_EQ(state.bombs[0].timer, 8) << "counted down once, not set off";
}

INSTANTIATE_TEST_SUITE_P(Shields, ChainShieldTest,
                         testing::Values(ShieldCase{"Wall", "+++++++\n+a+i..+\n+.1.2.+\n+++++++\n"},
                                         ShieldCase{"Block", "+++++++\n+a#i..+\n+.+.+.+\n+.1.2.+\n+++++++\n"}),
                         [](const testing::TestParamInfo<ShieldCase>& info) { return std::string(info.param.name); });

class BlockOrderTest : public testing::TestWithParam<bool> {};

// Two blasts reach the same block in one tick: the block stops both, whichever
// bomb is handled first, so the player behind it survives either way; the
// credit goes to the bomb handled first.
TEST_P(BlockOrderTest, ABlockDestroyedInATickShieldsForTheWholeTick) {
    GameState state = Draw(
        "+++++++\n"
        "+..a..+\n"
        "+.....+\n"
        "+A.#2.+\n"
        "+.....+\n"
        "+....1+\n"
        "+++++++\n");
    bool reversed = GetParam();
    if (reversed) {
        // Draw adds bombs in reading order, so player 1's comes first. Bombs that are due in the
        // same tick are handled in list order, and the swap puts player 2's in front.
        std::swap(state.bombs[0], state.bombs[1]);
    }
    GameEngine engine(TestRules(3));
    TickEvents events = engine.Step(state, {});
    // Player 2 stands at (4,3), right behind the block and within reach 3 of the bomb at (1,3). If
    // the block vanished as soon as the first blast hit it, the other blast would pass through and
    // kill the player.
    EXPECT_TRUE(state.players[1].alive);
    EXPECT_EQ(state.TileAt({3, 3}), Arena::kFloor);
    ASSERT_EQ(events.blocksDestroyed.size(), 1u);
    EXPECT_EQ(events.blocksDestroyed[0].by, reversed ? 2 : 1);
    // The same picture is expected for both orders: the covered tiles must not depend on which
    // bomb comes first, only the credit does.
    EXPECT_EQ(Render(state, events.blasts),
              "+++++++\n"
              "+xxxxx+\n"
              "+x.x..+\n"
              "+xxx..+\n"
              "+x....+\n"
              "+x....+\n"
              "+++++++\n");
}

INSTANTIATE_TEST_SUITE_P(BothOrders, BlockOrderTest, testing::Bool());

// Each death pairs the victim's id with the id of the bomb owner credited for it. The winner is
// empty both for a draw and for a round that goes on, so the over flag is needed to tell them
// apart.
struct DeathCase {
    const char* name;
    const char* map;
    std::vector<Action> actions;
    std::vector<Arena::Death> deaths;
    bool over;
    std::optional<int> winner;
};

void PrintTo(const DeathCase& c, std::ostream* out) {
    *out << c.name;
}

class DeathTest : public testing::TestWithParam<DeathCase> {};

TEST_P(DeathTest, PlayersOnBlastTilesDie) {
    const DeathCase& c = GetParam();
    GameState state = Draw(c.map);
    GameEngine engine(TestRules(2));
    TickEvents events = engine.Step(state, Acts(c.actions));
    EXPECT_EQ(events.deaths, c.deaths);
    EXPECT_EQ(events.roundOver, c.over);
    EXPECT_EQ(events.winner, c.winner);
    // The events and the state must agree: whoever is reported dead is also marked dead on the
    // board. Ids start at 1, hence the index of id - 1.
    for (const Arena::Death& death : c.deaths) {
        EXPECT_FALSE(state.players[static_cast<std::size_t>(death.id - 1)].alive);
    }
}

// Players move before the blast, so the tile reached in this tick decides. With the bomb at x=4
// and reach 2, stepping from x=6 to x=7 saves player 1, while stepping from x=7 to x=6 kills it.
// In the last case both bombs cover player 1 and the first in the list gets the credit, but only
// player 2's own bomb reaches player 2 at x=5.
INSTANTIATE_TEST_SUITE_P(
    Deaths, DeathTest,
    testing::Values(
        DeathCase{"OwnerAndOpponentDie", "+++++++\n+1a.2.+\n+++++++\n", {N, N}, {{1, 1}, {2, 1}}, true, std::nullopt},
        DeathCase{"OpponentKilled", "++++++++\n+1..a2.+\n++++++++\n", {N, N}, {{2, 1}}, true, 1},
        DeathCase{"OwnBomb", "++++++++\n+2..a1.+\n++++++++\n", {N, N}, {{1, 1}}, true, 2},
        DeathCase{
            "StepsOutOfReachInTheLastTick", "++++++++++\n+2..a.1..+\n++++++++++\n", {R, N}, {}, false, std::nullopt},
        DeathCase{"WalksIntoTheBlast", "++++++++++\n+2..a..1.+\n++++++++++\n", {L, N}, {{1, 1}}, true, 2},
        DeathCase{"BothDieIsADraw", "+++++++\n+1.a.2+\n+++++++\n", {N, N}, {{1, 1}, {2, 1}}, true, std::nullopt},
        DeathCase{"ThirdSurvivorWins", "++++++++++\n+1.a.2..3+\n++++++++++\n", {N, N, N}, {{1, 1}, {2, 1}}, true, 3},
        DeathCase{"TwoOfFourLeftGoesOn",
                  "+++++++++\n+1.a.2.3+\n+4.....++\n+++++++++\n",
                  {N, N, N, N},
                  {{1, 1}, {2, 1}},
                  false,
                  std::nullopt},
        DeathCase{"CreditToTheFirstBombThatExploded",
                  "+++++++\n+a1A.2+\n+++++++\n",
                  {N, N},
                  {{1, 1}, {2, 2}},
                  true,
                  std::nullopt}),
    [](const testing::TestParamInfo<DeathCase>& info) { return std::string(info.param.name); });

TEST(DeathTest, LeavingPlayersDieBeforeActionsKilledByNoOne) {
    GameState state = Draw("++++++\n+12.3+\n++++++\n");
    GameEngine engine(TestRules());
    TickInput input = Acts({R, N, N});
    // Nobody has id 7; it must be ignored, without an error and without a death.
    input.leaving = {2, 7};
    TickEvents events = engine.Step(state, input);
    // The killer is empty because no bomb was involved. Two players remain, so the round goes on
    // until player 3 leaves as well.
    EXPECT_EQ(events.deaths, (std::vector<Arena::Death>{{2, std::nullopt}}));
    EXPECT_EQ(state.players[0].position, (Position{2, 1})) << "the leaving player no longer blocks";
    EXPECT_FALSE(events.roundOver);

    input = Acts({});
    input.leaving = {3};
    events = engine.Step(state, input);
    EXPECT_TRUE(events.roundOver);
    EXPECT_EQ(events.winner, 1);
}

TEST(RoundEndTest, MaxTicksEndsTheRoundInADraw) {
    GameState state = Draw("+++++\n+1.2+\n+++++\n");
    // The last argument caps the round at 3 ticks: two ticks go on and the third ends it, with
    // both players alive and so no winner.
    GameEngine engine(TestRules(2, 8, 1, 3));
    EXPECT_FALSE(engine.Step(state, {}).roundOver);
    EXPECT_FALSE(engine.Step(state, {}).roundOver);
    TickEvents last = engine.Step(state, {});
    EXPECT_TRUE(last.roundOver);
    EXPECT_EQ(last.winner, std::nullopt);
    EXPECT_EQ(state.tick, 3);

    // A full copy to compare with. The move right would be legal on this map, so a finished round
    // that still accepted actions would show a difference here.
    GameState before = state;
    TickEvents after = engine.Step(state, Acts({R, N}));
    EXPECT_EQ(state, before) << "a finished round does not change";
    EXPECT_TRUE(after.roundOver);
    EXPECT_EQ(after.tick, 3);
}

TEST(RoundEndTest, ALastSurvivorAtMaxTicksWins) {
    GameState state = Draw("+++++++\n+1a.2.+\n+++++++\n");
    // The blast and the tick limit of 1 fall in the same tick. Reach 1 kills player 1 but not
    // player 2 at x=4, and having a single survivor counts before the draw by time.
    GameEngine engine(TestRules(1, 8, 1, 1));
    TickEvents events = engine.Step(state, {});
    EXPECT_TRUE(events.roundOver);
    EXPECT_EQ(events.winner, 2);
}

// Player index i gets spawn (i + round) % players, so only as many spawns are in use as there are
// players: two players swap the first two and never see the others. With 3 players in round 4,
// index 1 gets spawn 5 % 3 = 2, which is (1,3).
TEST(SpawnTest, RotatesSpawnsEveryRound) {
    Arena::MapLayout map;
    map.width = 5;
    map.height = 5;
    map.tiles =
        "+++++"
        "+...+"
        "+.+.+"
        "+...+"
        "+++++";
    map.spawns = {{1, 1}, {3, 1}, {1, 3}, {3, 3}};
    GameEngine engine(TestRules());
    for (int players = 2; players <= 4; ++players) {
        for (int round = 0; round < 6; ++round) {
            GameState state = engine.StartRound(map, round, std::vector<bool>(static_cast<std::size_t>(players), true));
            ASSERT_EQ(static_cast<int>(state.players.size()), players);
            EXPECT_EQ(state.round, round);
            EXPECT_EQ(state.tick, 0);
            for (int i = 0; i < players; ++i) {
                EXPECT_EQ(state.players[static_cast<std::size_t>(i)].position,
                          map.spawns[static_cast<std::size_t>((i + round) % players)])
                    << players << " players, round " << round << ", player " << i + 1;
                EXPECT_EQ(state.players[static_cast<std::size_t>(i)].id, i + 1);
            }
        }
    }
    // The flags say who joined. An absent player still gets an entry, so the ids and indexes of
    // those after it do not shift.
    GameState partly = engine.StartRound(map, 1, {true, false, true});
    EXPECT_TRUE(partly.players[0].alive);
    EXPECT_FALSE(partly.players[1].alive) << "a player that never joined is dead";
    EXPECT_EQ(partly.tiles, map.tiles);
}

TEST(SpawnTest, RejectsWhatCannotStartARound) {
    Arena::MapLayout map;
    map.width = 5;
    map.height = 3;
    map.tiles =
        "+++++"
        "+...+"
        "+++++";
    map.spawns = {{1, 1}, {3, 1}};
    GameEngine engine(TestRules());
    // Shows that the layout itself is fine, so each refusal below comes from the one thing
    // changed: more players than spawns, a single player, a negative round, a spawn on a wall, or
    // 14 tiles where 5 x 3 needs 15.
    EXPECT_NO_THROW(engine.StartRound(map, 0, {true, true}));
    EXPECT_THROW(engine.StartRound(map, 0, {true, true, true}), std::invalid_argument);
    EXPECT_THROW(engine.StartRound(map, 0, {true}), std::invalid_argument);
    EXPECT_THROW(engine.StartRound(map, -1, {true, true}), std::invalid_argument);
    // Each fault is put into a fresh copy, so that it cannot add to or hide another.
    Arena::MapLayout onWall = map;
    onWall.spawns[1] = {4, 1};
    EXPECT_THROW(engine.StartRound(onWall, 0, {true, true}), std::invalid_argument);
    Arena::MapLayout shortTiles = map;
    shortTiles.tiles.pop_back();
    EXPECT_THROW(engine.StartRound(shortTiles, 0, {true, true}), std::invalid_argument);
}

TEST(RulesTest, RejectsUnusableRules) {
    EXPECT_EQ(Arena::ValidateRules(TestRules()), "");
    // The smallest values allowed: a blast may have reach 0, but timer, bomb limit and tick limit
    // must be at least 1. Each bad set below goes just under one of these limits and leaves the
    // rest usable.
    EXPECT_NO_THROW(GameEngine(TestRules(0, 1, 1, 1)));
    for (Arena::Rules bad : {TestRules(-1), TestRules(2, 0), TestRules(2, 8, 0), TestRules(2, 8, 1, 0)}) {
        EXPECT_NE(Arena::ValidateRules(bad), "");
        // The braces matter: written as a statement with parentheses, this would declare a new
        // variable called bad instead of passing the rules to the constructor.
        EXPECT_THROW(GameEngine{bad}, std::invalid_argument);
    }
}

// Parsing accepts exactly the names that ActionName gives for these five actions. Case counts and
// spaces are not trimmed, so "up" and "BOMB " are refused.
TEST(ActionTest, NamesRoundTrip) {
    for (Action action : {U, D, L, R, B}) {
        EXPECT_EQ(Arena::ParseAction(Arena::ActionName(action)), action);
    }
    EXPECT_EQ(Arena::ParseAction("up"), std::nullopt);
    EXPECT_EQ(Arena::ParseAction(""), std::nullopt);
    EXPECT_EQ(Arena::ParseAction("BOMB "), std::nullopt);
}

}  // namespace
