// A whole match of the Windows tulip.exe, run under Wine through a small
// wrapper, against the arena's simple player. tulip always connects to port
// 54321, so the arena gets a loopback host of its own.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Arena/ArenaProcess.h"
#include "TestSupport/ChildProcess.h"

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

/// Set by CTest: where the Windows bot and the Wine launcher are.
std::string FromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string WithoutCarriageReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

TEST(WineMatch, WindowsTulipJoinsLaysBombsAndDestroysBlocksAgainstSimple) {
    const std::string tulipExe = FromEnvironment("MARTEN_TULIP_EXE");
    const std::string wineRun = FromEnvironment("MARTEN_WINE_RUN");
    ASSERT_FALSE(tulipExe.empty() || wineRun.empty());

    TempDirectory directory;
    const std::filesystem::path wrapper = directory.Path() / "tulip-wine.sh";
    WriteFile(wrapper, std::string("#!/bin/sh\nexec '") + wineRun + "' '" + tulipExe + "' \"$1\"\n");
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);

    // Wine needs a moment to start the program, hence the long join timeout.
    // Not in a sandbox: Wine runs the bot in the run's one prefix, owned by
    // the test's user and kept writable beside a wineserver that all its
    // Wine programs share; in a sandbox the bot is another user, the system
    // is read-only and /tmp (the server's socket) its own, and Wine refuses
    // to start (tried: tulip.exe never writes its log). The bot is our own.
    ArenaProcess arena(
        {"--bot", "exec:" + wrapper.string(), "--bot", "simple", "--rounds", "3", "--seed", "11", "--tick-ms", "50",
         "--max-ticks", "300", "--join-timeout", "60", "--host", "127.0.0.7", "--out", "out", "--no-watch",
         "--no-sandbox"},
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
    // The log is a Windows text file (CR LF line ends); its lines are exactly the banner.
    EXPECT_EQ(WithoutCarriageReturns(ReadFile(bot / "log.txt")), kBanner);

    std::string check;
    EXPECT_EQ(CheckReplay(out / "replay.jsonl", &check), 0) << check;
}

TEST(WineMatch, WindowsTulipWithoutServerLogsTheConnectionErrorAndKeepsRunning) {
    TempDirectory directory;
    const std::string tulipExe = FromEnvironment("MARTEN_TULIP_EXE");
    const std::string wineRun = FromEnvironment("MARTEN_WINE_RUN");
    ASSERT_FALSE(tulipExe.empty() || wineRun.empty());
    ChildProcess bot(wineRun, {tulipExe, "127.0.0.8"}, directory.Path().string());
    const std::string expected = std::string(kBanner) + "Unable to connect to server!\n";
    const auto deadline = Clock::now() + 60s;
    std::string log;
    while (log != expected && Clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        log = WithoutCarriageReturns(ReadFile(directory.Path() / "log.txt"));
    }
    EXPECT_EQ(log, expected);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(bot.IsRunning()) << "an unconnected bot idles until it is stopped";
}

}  // namespace
