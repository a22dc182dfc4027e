// The starter bots in Examples/bots play real matches through exec: on a port
// other than 54321, so they must read the port they are given.

#include <gtest/gtest.h>

#include "Arena/ArenaProcess.h"

namespace {

using ArenaTest::ArenaProcess;

class StarterBots : public testing::TestWithParam<const char*> {};

TEST_P(StarterBots, WinMostRoundsAgainstRandom) {
    TempDirectory directory;
    ArenaProcess arena({"--bot", std::string("exec:") + GetParam(), "--bot", "random", "--rounds", "10", "--seed",
                        "8", "--tick-ms", "50", "--port", "0", "--out", "out", "--no-watch"},
                       directory.Path());
    ASSERT_EQ(arena.Wait(), 0) << arena.Stdout() << arena.Stderr();
    const nlohmann::json results = nlohmann::json::parse(ArenaTest::ReadFile(directory.Path() / "out/results.json"));
    EXPECT_GE(results["players"][0]["wins"].get<int>(), 6) << arena.Stdout();
    EXPECT_EQ(results["players"][0]["otherLines"], 0);
    // With nothing to do it passes, so its ticks need not wait out --tick-ms.
    EXPECT_GT(results["players"][0]["passes"].get<int>(), 0);
    EXPECT_EQ(results["players"][0]["actionsBetweenRounds"], 0);
    EXPECT_EQ(results["players"][0]["droppedActions"], 0);
}

TEST_P(StarterBots, StayConnectedOnTheSmallestAndALargeMap) {
    for (const char* map : {"5x5", "5x9", "151x101"}) {
        SCOPED_TRACE(map);
        TempDirectory directory;
        ArenaProcess arena({"--bot", std::string("exec:") + GetParam(), "--bot", "random", "--rounds", "2", "--map",
                            map, "--max-ticks", "40", "--seed", "3", "--tick-ms", "100", "--port", "0", "--out",
                            "out", "--no-watch"},
                           directory.Path());
        ASSERT_EQ(arena.Wait(), 0) << arena.Stdout() << arena.Stderr();
        EXPECT_EQ(arena.Stdout().find(" left: "), std::string::npos) << arena.Stdout();
        for (const auto& bot : std::filesystem::directory_iterator(directory.Path() / "out/bots")) {
            EXPECT_EQ(ArenaTest::ReadFile(bot.path() / "stderr.txt"), "");
        }
    }
}

// In the order of the values below.
const char* const kLanguages[] = {"Python", "C", "JavaScript"};

INSTANTIATE_TEST_SUITE_P(Examples, StarterBots, testing::Values(STARTER_PYTHON, STARTER_C, STARTER_JAVASCRIPT),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(kLanguages[info.index]);
                         });

}  // namespace
