// A whole match of the Windows tulip.exe, run under Wine through a small
// wrapper, against the arena's simple player. tulip always connects to port
// 54321, so the arena gets a loopback host of its own.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ArenaTestSupport.h"

namespace {

using namespace ArenaTest;

constexpr const char* kBanner = "Tulip is loading some crazy rythms.\nPrepare your dance moves!\n";

std::filesystem::path BotDirectory(const std::filesystem::path& out, int id) {
    for (const auto& entry : std::filesystem::directory_iterator(out / "bots")) {
        if (entry.path().filename().string().rfind(std::to_string(id) + "-", 0) == 0) {
            return entry.path();
        }
    }
    return {};
}

TEST(WineMatch, WindowsTulipJoinsLaysBombsAndDestroysBlocksAgainstSimple) {
    const char* tulipExe = std::getenv("MARTEN_TULIP_EXE");
    const char* wineRun = std::getenv("MARTEN_WINE_RUN");
    ASSERT_NE(tulipExe, nullptr);
    ASSERT_NE(wineRun, nullptr);

    TempDirectory directory;
    const std::filesystem::path wrapper = directory.Path() / "tulip-wine.sh";
    WriteFile(wrapper, std::string("#!/bin/sh\nexec '") + wineRun + "' '" + tulipExe + "' \"$1\"\n");
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);

    // Wine needs a moment to start the program, hence the long join timeout.
    ArenaProcess arena(
        {"--bot", "exec:" + wrapper.string(), "--bot", "simple", "--rounds", "3", "--seed", "11", "--tick-ms", "50",
         "--max-ticks", "300", "--join-timeout", "60", "--host", "127.0.0.7", "--out", "out", "--no-watch"},
        directory.Path());
    ASSERT_EQ(arena.Wait(300s), 0) << arena.Stdout() << arena.Stderr();

    const std::filesystem::path out = directory.Path() / "out";
    const nlohmann::json results = nlohmann::json::parse(ReadFile(out / "results.json"));
    EXPECT_EQ(results["roundsPlayed"], 3);
    const nlohmann::json& tulip = results["players"][0];
    EXPECT_EQ(tulip["joined"], true) << arena.Stdout();
    EXPECT_EQ(tulip["name"], "Tulip");
    EXPECT_GT(tulip["bombsLaid"].get<int>(), 0) << results.dump(2);
    EXPECT_GT(tulip["blocksDestroyed"].get<int>(), 0) << results.dump(2);

    const std::filesystem::path bot = BotDirectory(out, 1);
    ASSERT_FALSE(bot.empty());
    // Windows ends console lines with CR LF only in text mode; either way,
    // exactly the two banner lines.
    std::string log = ReadFile(bot / "log.txt");
    std::erase(log, '\r');
    EXPECT_EQ(log, kBanner);

    std::string check;
    EXPECT_EQ(CheckReplay(out / "replay.jsonl", &check), 0) << check;
}

}  // namespace
