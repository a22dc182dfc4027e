#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>
#include "Arena/ArenaProcess.h"
#include "Support/TempDirectory.h"

namespace {

using namespace ArenaTest;

// On this map and seed the pessimistic sparring bot steps onto the tile
// `search` steps onto, tick after tick. A move onto a tile another player
// steps onto fails for both, and nothing else changes, so a `search` that kept
// stepping there would stand for the rest of the round (it did: 123 of its 600
// ticks). The same state coming round again must make it play on.
TEST(SearchAgainstSparringTest, DoesNotStandInAContestForTheRestOfTheRound) {
    TempDirectory directory;
    const int status = RunArena({"--bot", "search", "--bot", std::string("exec:") + SPARRING_MAXIMIN, "--rounds", "2",
                                 "--max-ticks", "300", "--seed", "3", "--tick-ms", "10", "--host", "127.0.204.1",
                                 "--out", "match", "--no-watch"},
                                directory.Path());
    ASSERT_EQ(status, 0);
    std::ifstream file(directory.Path() / "match" / "results.json");
    const nlohmann::json results = nlohmann::json::parse(file);
    const nlohmann::json& search = results["players"][0];
    ASSERT_EQ(search["name"], "search");
    EXPECT_LE(search["blockedMoves"].get<int>(), 30);
    EXPECT_EQ(search["deaths"].get<int>(), 0);
}

}  // namespace
