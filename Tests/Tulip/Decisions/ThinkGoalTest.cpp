#include "Decisions/ThinkGoal.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Tulip/BotFixture.h"
#include "Decisions/FleeGoal.h"

namespace {

struct Scenario {
    Scenario(const char* scenarioName, MapPicture picture, std::string answer,
             std::optional<MapPicture> earlier = std::nullopt)
        : name(scenarioName), map(std::move(picture)), expected(std::move(answer)), before(std::move(earlier)) {}

    const char* name;
    MapPicture map;
    std::string expected;
    /// A map fed first, with the bot off the map, so the scenario's map is
    /// the one the think goal plans on; it must draw no '@'.
    std::optional<MapPicture> before;
};

class BotScenarioTest : public BotFixture, public ::testing::WithParamInterface<Scenario> {};

void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

TEST_P(BotScenarioTest, SendsExactlyTheExpectedBytes) {
    const Scenario& scenario = GetParam();
    if (scenario.before) {
        EXPECT_EQ(Feed(*scenario.before), "") << "a bot outside the map must stay silent";
    }
    EXPECT_EQ(Feed(scenario.map), scenario.expected);
}

const std::vector<Scenario> kScenarios = {
    // Exploring and bombing blocks.
    {"BombsABlockNextToItOnOpenFloor", {{"+++++++", "+.....+", "+.@#..+", "+.....+", "+++++++"}}, "BOMB\n"},
    {"StepsTowardsABlockTwoTilesAway", {{"+++++++", "+.....+", "+.@.#.+", "+.....+", "+++++++"}}, "RIGHT\n"},
    {"BombsWhenTheEscapeRouteHasFourEntries",
     {{"+++++++++", "+#@....++", "+++++.+++", "+++++.+++", "+++++++++"}},
     "BOMB\n"},
    // The bomb at (5, 3) keeps the first tile outside the own blast unsafe,
    // so the nearest escape is four steps away.
    {"NoBombWhenTheEscapeRouteHasFiveEntries", {{"+++++++++", "+#@....++", "+++++.+++", "+++++j+++", "+++++++++"}}, ""},
    {"NoBombInAPocketWithoutEscape", {{"+++++", "+@#.+", "+++++"}}, ""},
    {"BombsAtTheMapEdge", {{"@#...", ".....", "....."}}, "BOMB\n"},
    {"SilentWhenNoBlockIsReachable", {{"+++++++", "+.@...+", "+++++++", "+#....+", "+++++++"}}, ""},
    // The four move commands from one tile.
    {"MovesLeft", {{".....", ".....", "#.@..", ".....", "....."}}, "LEFT\n"},
    {"MovesRight", {{".....", ".....", "..@.#", ".....", "....."}}, "RIGHT\n"},
    {"MovesUp", {{"..#..", ".....", "..@..", ".....", "....."}}, "UP\n"},
    {"MovesDown", {{".....", ".....", "..@..", ".....", "..#.."}}, "DOWN\n"},
    // Fleeing from the own bomb: the first step of the escape route; on a tie
    // the neighbour order left, right, up, down decides.
    {"FleesLeftFirst", {{"+++++++", "+.....+", "+..@..+", "+.....+", "+++++++"}, 5}, "LEFT\n"},
    {"FleesRightWhenLeftIsWalled", {{"+++++++", "+.....+", "+.+@..+", "+.....+", "+++++++"}, 5}, "RIGHT\n"},
    {"FleesUpWhenLeftAndRightAreWalled", {{"+++++++", "+.....+", "+.+@+.+", "+.....+", "+++++++"}, 5}, "UP\n"},
    {"FleesDownWhenOnlyDownIsOpen", {{"+++++++", "+..+..+", "+.+@+.+", "+.....+", "+++++++"}, 5}, "DOWN\n"},
    {"FleesFromAnotherBombsBlast", {{"+++++++", "+.....+", "+.@.d.+", "+.....+", "+++++++"}}, "LEFT\n"},
    // Attacking players while blocks remain: towards the first free
    // neighbour of the target, left, right, up, down.
    {"WalksTowardsTheTargetsLeftNeighbour",
     {{"#++++++", "+..1..+", "+.+++.+", "+.+++.+", "+..@..+", "+++++++"}},
     "LEFT\n"},
    {"WalksTowardsTheTargetsRightNeighbourWhenTheLeftIsABlock",
     {{"#++++++", "+.#1..+", "+.+++.+", "+.+++.+", "+..@..+", "+++++++"}},
     "RIGHT\n"},
    {"BombsATargetInLineWithinTwo", {{"+++++#+", "+.....+", "+.@.1.+", "+.....+", "+++++++"}}, "BOMB\n"},
    {"BombsATargetInTheSameColumn", {{"+++++#+", "+..1..+", "+.....+", "+..@..+", "+.....+", "+++++++"}}, "BOMB\n"},
    // Both are in range; the higher id is on top of the stack and runs first.
    {"AttacksTheHighestIdFirst", {{"#++++++++++", "+1...@...2+", "+++++++++++"}}, "RIGHT\n"},
    {"AttacksTheHighestIdFirstWhateverItsSide", {{"#++++++++++", "+2...@...1+", "+++++++++++"}}, "LEFT\n"},
    {"AttacksAPlayerTenColumnsAway", {{"+++++++++++++++", "#.@.........1.+", "+++++++++++++++"}}, "RIGHT\n"},
    {"IgnoresAPlayerElevenColumnsAway", {{"+++++++++++++++", "#.@..........1+", "+++++++++++++++"}}, "LEFT\n"},
    // The same range down a column: attacking goes down, exploring up.
    {"AttacksAPlayerTenRowsAway",
     {{"+#+", "+.+", "+@+", "+.+", "+.+", "+.+", "+.+", "+.+", "+.+", "+.+", "+.+", "+.+", "+1+", "+.+", "+++"}},
     "DOWN\n"},
    {"IgnoresAPlayerElevenRowsAway",
     {{"+#+", "+.+", "+@+", "+.+", "+.+", "+.+", "+.+", "+.+", "+.+", "+.+", "+.+", "+.+", "+.+", "+1+", "+++"}},
     "UP\n"},
    {"IgnoresAnAbsentPlayer",
     {{"+++++++++", "#.@.....+", "+++++++++"}},
     "LEFT\n",
     MapPicture{{"+++++++++", "#....1..+", "+++++++++"}}},
    // No block left: the walk to an open tile, never an attack.
    {"WalksToTheOpenTileInsteadOfAttacking",
     {{"++++++++", "+......+", "+.@....+", "+.1....+", "+......+", "+......+", "+......+", "++++++++"}},
     "RIGHT\n"},
    {"StaysOnAnOpenTile", {{"............", "............", "............", "....@.......", "............"}}, ""},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, BotScenarioTest, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

class ThinkGoalTest : public BotFixture {};

bool IsTauntLine(const std::string& line) {
    for (const std::string_view taunt : kTaunts) {
        if (line == "SAY " + std::string(taunt) + "\n") {
            return true;
        }
    }
    return false;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start + 1));
        start = end + 1;
    }
    return lines;
}

TEST_F(ThinkGoalTest, TrappedBotTauntsOnceThenTwicePerMap) {
    const MapPicture trapped{{"+++++", "+#@#+", "+++++"}, 3};
    for (int map = 1; map <= 4; ++map) {
        const std::vector<std::string> lines = Lines(Feed(trapped));
        // From the second map on, the finished flee goal re-plans on
        // "mapChanged" and the re-planning think goal pushes a fresh one.
        ASSERT_EQ(lines.size(), map == 1 ? 1U : 2U) << "map " << map;
        for (const std::string& line : lines) {
            EXPECT_TRUE(IsTauntLine(line)) << line;
        }
    }
}

TEST_F(ThinkGoalTest, SilentWhileTheBotIsOffTheMap) {
    const MapPicture trapped{{"+++++", "+#@#+", "+++++"}, 3};
    EXPECT_TRUE(IsTauntLine(Feed(trapped)));
    // The finished flee goal still listens, but with the bot outside the map
    // neither it nor the think goal plans or says anything.
    EXPECT_EQ(Feed(MapPicture{{"+++++", "+#.#+", "+++++"}}), "");
    // Back on the map, both flee goals speak again.
    const std::vector<std::string> lines = Lines(Feed(trapped));
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_TRUE(IsTauntLine(lines[0]) && IsTauntLine(lines[1]));
}

TEST_F(ThinkGoalTest, KeepsOneFleeGoalWhileFleeing) {
    MapPicture map{{"+++++++", "+.....+", "+..@..+", "+.....+", "+++++++"}, 5};
    EXPECT_EQ(Feed(map), "LEFT\n");
    EXPECT_EQ(MapListeners(), 1U);
    // The server moved the bot left; the bomb ticks on where it stood.
    map = MapPicture{{"+++++++", "+.....+", "+.@e..+", "+.....+", "+++++++"}};
    EXPECT_EQ(Feed(map), "UP\n");
    EXPECT_EQ(MapListeners(), 1U);
    // Out of the blast: the flee goal completes and the bot plans afresh.
    map = MapPicture{{"+++++++", "+.@...+", "+..d..+", "+.....+", "+++++++"}};
    EXPECT_EQ(Feed(map), "");
}

TEST_F(ThinkGoalTest, AFleeGoalCaughtOnItsWayTauntsOnce) {
    EXPECT_EQ(Feed(MapPicture{{"+++++++", "+.....+", "+..@..+", "+.....+", "+++++++"}, 5}), "LEFT\n");
    // Players close in around the bot: the running flee goal finds no way
    // out; the think goal, already fleeing, pushes no second one.
    const std::vector<std::string> lines =
        Lines(Feed(MapPicture{{"+++++++", "+.2...+", "+1@e..+", "+.3...+", "+++++++"}}));
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_TRUE(IsTauntLine(lines[0])) << lines[0];
}

TEST_F(ThinkGoalTest, MovesOneStepPerMapTowardsABlock) {
    EXPECT_EQ(Feed(MapPicture{{"+++++++", "+@...#+", "+++++++"}}), "RIGHT\n");
    EXPECT_EQ(Feed(MapPicture{{"+++++++", "+.@..#+", "+++++++"}}), "RIGHT\n");
    // The server did not carry out the move: the same step is sent again.
    EXPECT_EQ(Feed(MapPicture{{"+++++++", "+.@..#+", "+++++++"}}), "RIGHT\n");
    EXPECT_EQ(Feed(MapPicture{{"+++++++", "+...@#+", "+++++++"}}), "BOMB\n");
}

TEST_F(ThinkGoalTest, FollowsAMovingTarget) {
    const MapPicture first{{"#++++++++", "+.......+", "+@.....1+", "+.......+", "+++++++++"}};
    EXPECT_EQ(Feed(first), "RIGHT\n");
    // The target moved up out of the row: the attack re-plans towards its
    // new left neighbour, and the search's first step there is up; the old
    // plan along the row would go on right.
    const MapPicture second{{"#++++++++", "+......1+", "+.@.....+", "+.......+", "+++++++++"}};
    EXPECT_EQ(Feed(second), "UP\n");
    EXPECT_EQ(MapListeners(), 1U);
}

struct PlanCase {
    const char* name;
    MapPicture map;
    std::size_t listeners;
};

class RoundEndTest : public BotFixture, public ::testing::WithParamInterface<PlanCase> {};

void PrintTo(const PlanCase& plan, std::ostream* out) {
    *out << plan.name;
}

TEST_P(RoundEndTest, RemovesEveryListenerAndPlansAfreshInTheNextRound) {
    const PlanCase& plan = GetParam();
    EXPECT_NE(Feed(plan.map), "");
    EXPECT_EQ(MapListeners(), plan.listeners);

    EXPECT_EQ(Feed("ENDOFROUND\n"), "");
    EXPECT_EQ(MapListeners(), 0U);

    // The next round has another map; the bot plans on it from scratch.
    EXPECT_EQ(Feed(MapPicture{{"+++++", "+#.@+", "+++++"}}), "LEFT\n");
    EXPECT_EQ(MapListeners(), 1U);
}

INSTANTIATE_TEST_SUITE_P(
    Plans, RoundEndTest,
    ::testing::Values(PlanCase{"Explore", {{"+++++++", "+@..#.+", "+++++++"}}, 1},
                      PlanCase{"Attack", {{"#++++++++", "+@.....1+", "+.......+", "+...2...+", "+++++++++"}}, 1},
                      PlanCase{"Flee", {{"+++++++", "+.....+", "+..@..+", "+.....+", "+++++++"}, 5}, 1},
                      PlanCase{"OpenTile",
                               {{"++++++++", "+@.....+", "+......+", "+......+", "+......+", "+......+", "+......+",
                                 "++++++++"}},
                               1}),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

TEST_F(ThinkGoalTest, RoundEndInTheMiddleOfAChunkAbandonsThePlan) {
    EXPECT_EQ(Feed(MapPicture{{"+++++++", "+@..#.+", "+++++++"}}), "RIGHT\n");
    // The round ends and the next round's first map follows in the same chunk.
    EXPECT_EQ(Feed("ENDOFROUND\n" + MapMessage(MapPicture{{"+++++", "+#.@+", "+++++"}})), "LEFT\n");
    EXPECT_EQ(MapListeners(), 1U);
}

}  // namespace

// Player positions come from the server and may sit at the edges of the int
// range; distances to them must not overflow.
TEST_F(ThinkGoalTest, PlayersAtTheEdgesOfTheIntRangeAreOutOfReach) {
    std::string message = MapMessage(MapPicture{{"+++++", "+@.#+", "+++++"}});
    message.replace(message.find("PLAYERS\n"), 8, "PLAYERS\n2 -2147483648,1\n3 2147483647,-2147483648\n");
    EXPECT_EQ(Feed(message), "RIGHT\n");
}

TEST_F(ThinkGoalTest, AHuntedPlayerJumpingToTheEdgeOfTheIntRangeEndsTheWalk) {
    EXPECT_EQ(Feed(MapPicture{{"+++++++", "+@..2#+", "+++++++"}}), "RIGHT\n");
    std::string message = MapMessage(MapPicture{{"+++++++", "+@...#+", "+++++++"}});
    message.replace(message.find("PLAYERS\n"), 8, "PLAYERS\n2 -2147483648,1\n");
    EXPECT_EQ(Feed(message), "");
}
