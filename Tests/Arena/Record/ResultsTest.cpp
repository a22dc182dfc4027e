#include "Record/Results.h"

#include <gtest/gtest.h>

#include <sstream>

namespace Arena {
namespace {

// Ids start at 1 while the vector starts at 0, so player 1 is entry 0. Only the first player's
// spec differs from its name, and only in case, which lets a test notice if the two fields were
// swapped.
std::vector<PlayerResult> ThreePlayers() {
    std::vector<PlayerResult> players(3);
    const char* names[] = {"Tulip", "simple", "ghost"};
    for (int index = 0; index < 3; ++index) {
        players[static_cast<std::size_t>(index)].id = index + 1;
        players[static_cast<std::size_t>(index)].name = names[index];
        players[static_cast<std::size_t>(index)].spec = index == 0 ? "tulip" : names[index];
        players[static_cast<std::size_t>(index)].joined = index != 2;
    }
    return players;
}

TEST(WilsonInterval, MatchesKnownValues) {
    struct Case {
        int successes;
        int trials;
        double low;
        double high;
    };
    // Worked for 5 of 10 with z = 1.96: the centre is 0.5 and the half width is 1.96 * sqrt(0.025
    // + 0.0096) / 1.384 = 0.2634, which gives 0.2366 to 0.7634. With 0 or 10 successes one end
    // sits on the limit of the range.
    const std::vector<Case> cases = {
        {5, 10, 0.2366, 0.7634}, {0, 10, 0.0, 0.2775},      {10, 10, 0.7225, 1.0},
        {1, 20, 0.0089, 0.2361}, {50, 100, 0.4038, 0.5962},
    };
    for (const Case& c : cases) {
        const Interval interval = WilsonInterval95(c.successes, c.trials);
        EXPECT_NEAR(interval.low, c.low, 5e-4) << c.successes << "/" << c.trials;
        EXPECT_NEAR(interval.high, c.high, 5e-4) << c.successes << "/" << c.trials;
    }
    // With no trials there is no success rate to divide out, so the interval has to be the whole
    // range from 0 to 1.
    const Interval none = WilsonInterval95(0, 0);
    EXPECT_EQ(none.low, 0.0);
    EXPECT_EQ(none.high, 1.0);
}

TEST(Percentile, TakesTheNearestRank) {
    EXPECT_FALSE(NearestRankPercentile({}, 0.5).has_value());
    EXPECT_EQ(NearestRankPercentile({7.0}, 0.99), 7.0);
    EXPECT_EQ(NearestRankPercentile({4.0, 1.0, 3.0, 2.0}, 0.5), 2.0);
    std::vector<double> hundred;
    for (int value = 100; value >= 1; --value) {
        hundred.push_back(value);
    }
    EXPECT_EQ(NearestRankPercentile(hundred, 0.5), 50.0);
    EXPECT_EQ(NearestRankPercentile(hundred, 0.99), 99.0);
    EXPECT_EQ(NearestRankPercentile(hundred, 1.0), 100.0);
}

TEST(Results, CountsWhatTheTickEventsSay) {
    Results results(7, 3, ThreePlayers());
    TickEvents events;
    events.actions = {{1, Action::BOMB, true}, {2, Action::LEFT, false}, {3, Action::UP, false, true}};
    events.bombsLaid = {{1, {1, 1}}};
    results.AddTick(events);

    events = {};
    events.blocksDestroyed = {{{2, 1}, 1}, {{1, 2}, 1}, {{5, 5}, 2}};
    events.deaths = {{1, 1}, {2, 1}, {3, std::nullopt}};
    results.AddTick(events);

    const PlayerResult& one = results.Player(1);
    EXPECT_EQ(one.counts.bombsLaid, 1);
    EXPECT_EQ(one.counts.invalidActions, 0);
    EXPECT_EQ(one.counts.blocksDestroyed, 2);
    EXPECT_EQ(one.counts.deaths, 1);
    EXPECT_EQ(one.counts.deathsByOwnBomb, 1);
    EXPECT_EQ(one.counts.kills, 1) << "the death of player 2 by player 1's bomb";
    const PlayerResult& two = results.Player(2);
    EXPECT_EQ(two.counts.invalidActions, 1);
    EXPECT_EQ(two.counts.blocksDestroyed, 1);
    EXPECT_EQ(two.counts.deaths, 1);
    EXPECT_EQ(two.counts.deathsByOwnBomb, 0);
    EXPECT_EQ(two.counts.blockedMoves, 0);
    const PlayerResult& three = results.Player(3);
    EXPECT_EQ(three.counts.blockedMoves, 1);
    EXPECT_EQ(three.counts.invalidActions, 0) << "a blocked move is not counted as invalid too";
    EXPECT_EQ(three.counts.deaths, 1) << "a player that left dies, killed by no one";
    EXPECT_EQ(three.counts.kills + three.counts.deathsByOwnBomb, 0);
    EXPECT_THROW(results.Player(4), std::out_of_range);
}

TEST(Results, CountsWinsAndDraws) {
    Results results(7, 3, ThreePlayers());
    // The first argument is the winner, the second lists the players who share a draw. The third
    // call has neither: it still raises the number of rounds played, but changes no player's wins
    // or draws.
    results.AddRoundEnd(2, {});
    results.AddRoundEnd(std::nullopt, {1, 2});
    results.AddRoundEnd(std::nullopt, {});
    EXPECT_EQ(results.RoundsPlayed(), 3);
    EXPECT_EQ(results.Player(1).wins, 0);
    EXPECT_EQ(results.Player(1).draws, 1);
    EXPECT_EQ(results.Player(2).wins, 1);
    EXPECT_EQ(results.Player(2).draws, 1);
    EXPECT_EQ(results.Player(3).draws, 0);
}

TEST(Results, JsonHoldsEveryStatisticAndTheIntervalFromTenRounds) {
    Results few(7, 9, ThreePlayers());
    few.Player(1).responseMs = {1.0, 2.0, 30.0};
    for (int round = 0; round < 9; ++round) {
        few.AddRoundEnd(1, {});
    }
    const nlohmann::json json = few.ToJson();
    EXPECT_EQ(json["seed"], 7);
    EXPECT_EQ(json["rounds"], 9);
    EXPECT_EQ(json["roundsPlayed"], 9);
    ASSERT_EQ(json["players"].size(), 3U);
    const nlohmann::json& one = json["players"][0];
    for (const char* key : {"id", "name", "spec", "joined", "wins", "draws", "deaths", "deathsByOwnBomb", "kills",
                            "blocksDestroyed", "bombsLaid", "invalidActions", "blockedMoves", "ticksWithoutAction",
                            "droppedActions", "actionsBetweenRounds", "passes", "lateAnswers", "otherLines", "responseMsP50", "responseMsP99", "winRate", "winRateInterval"}) {
        EXPECT_TRUE(one.contains(key)) << key;
    }
    EXPECT_EQ(one["droppedChat"], 0);
    EXPECT_EQ(one["left"], nullptr) << "a player the arena never dropped";
    EXPECT_EQ(one["name"], "Tulip");
    EXPECT_EQ(one["spec"], "tulip");
    EXPECT_EQ(one["wins"], 9);
    EXPECT_EQ(one["responseMsP50"], 2.0);
    EXPECT_EQ(one["responseMsP99"], 30.0);
    EXPECT_EQ(one["winRate"], 1.0);
    EXPECT_TRUE(one["winRateInterval"].is_null());
    EXPECT_TRUE(json["players"][1]["responseMsP50"].is_null());
    EXPECT_EQ(json["players"][2]["joined"], false);

    Results many(7, 10, ThreePlayers());
    for (int round = 0; round < 10; ++round) {
        many.AddRoundEnd(round < 5 ? 1 : 2, {});
    }
    const nlohmann::json interval = many.ToJson()["players"][0]["winRateInterval"];
    ASSERT_TRUE(interval.is_array());
    EXPECT_NEAR(interval[0].get<double>(), 0.2366, 5e-4);
    EXPECT_NEAR(interval[1].get<double>(), 0.7634, 5e-4);
}

TEST(Results, TableHasATitleAndOneAlignedRowPerPlayer) {
    Results results(7, 10, ThreePlayers());
    for (int round = 0; round < 10; ++round) {
        results.AddRoundEnd(round < 5 ? 1 : std::optional<int>(), {});
    }
    results.Player(2).responseMs = {1.26};
    const std::string table = results.FormatTable();
    std::vector<std::string> lines;
    std::istringstream stream(table);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 4U) << table;
    for (const char* title : {"player", "name", "wins", "draws", "deaths", "own bomb", "kills", "blocks", "bombs",
                              "invalid", "blocked", "no action", "late", "p50 ms", "p99 ms", "win rate"}) {
        EXPECT_NE(lines[0].find(title), std::string::npos) << title;
    }
    EXPECT_NE(lines[1].find("Tulip"), std::string::npos);
    EXPECT_NE(lines[1].find("50% (24%-76%)"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("1.26"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("ghost (not joined)"), std::string::npos) << lines[3];
    // Numbers are right-aligned under their titles.
    const std::size_t winsEnd = lines[0].find("wins") + 4;
    for (std::size_t row = 1; row < lines.size(); ++row) {
        EXPECT_NE(lines[row][winsEnd - 1], ' ') << lines[row];
        EXPECT_EQ(lines[row][winsEnd], ' ') << lines[row];
    }
}

TEST(Results, TableNamesEveryPlayerWhoseChatWasCut) {
    Results results(7, 1, ThreePlayers());
    results.AddRoundEnd(std::nullopt, {});
    results.Player(2).droppedChat = 1488;
    const std::string table = results.FormatTable();
    // The newline in the searched text ties the note to the start of a line, so a match inside a
    // player's row does not count.
    EXPECT_NE(table.find("\nplayer 2 (" + results.Player(2).name + "): 1488 chat lines dropped"), std::string::npos)
        << table;
    EXPECT_EQ(table.find("player 1 ("), std::string::npos) << "only players whose chat was cut get a line";
}

}  // namespace
}  // namespace Arena
