/*
 * Runs the bot program as a child process in a temporary directory and checks its start from
 * outside, through a loopback socket and log.txt, once with a server listening and once without.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "TestSupport/ChildProcess.h"
#include "Support/LoopbackListener.h"
#include "Support/TempDirectory.h"

namespace {

namespace fs = std::filesystem;

class BotStartTest : public ::testing::Test {
protected:
    // A log that does not exist yet reads as an empty string, so polling can begin before the bot
    // creates it.
    std::string ReadLog() const {
        std::ifstream file(m_directory / "log.txt");
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // The banner is flushed line by line; wait until both lines are there.
    std::string WaitForBanner() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string log = ReadLog();
        // At the deadline the partial log is returned, so the caller's comparison shows what is
        // missing.
        while (std::count(log.begin(), log.end(), '\n') < 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            log = ReadLog();
        }
        return log;
    }

    TempDirectory m_temporary;
    // Must stay declared after m_temporary, which initialises it.
    const std::filesystem::path m_directory = m_temporary.Path();
};

constexpr const char* kBanner = "Tulip is loading some crazy rythms.\nPrepare your dance moves!\n";

TEST_F(BotStartTest, AnnouncesItsNameToTheHostOnItsCommandLineAndLogsTheBanner) {
    // Listens before the bot starts, because the bot does not retry a failed connection.
    LoopbackListener server("127.0.0.21", 54321);
    ChildProcess bot(TULIP_BINARY, {"127.0.0.21", "ignored-extra-argument"}, m_directory.string());

    ASSERT_TRUE(server.Accept());
    // 11 bytes are exactly "NAME Tulip" plus its newline, so anything extra is left for the next
    // check.
    EXPECT_EQ(server.Receive(11), "NAME Tulip\n");
    EXPECT_EQ(server.ReceiveAvailable(std::chrono::milliseconds(200)), "");
    EXPECT_EQ(WaitForBanner(), kBanner);
    EXPECT_TRUE(bot.IsRunning());
}

TEST_F(BotStartTest, KeepsRunningIdleWhenNoServerListens) {
    ChildProcess bot(TULIP_BINARY, {"127.0.0.22"}, m_directory.string());
    EXPECT_EQ(WaitForBanner(), kBanner);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(bot.IsRunning());
    // A server that appears later is never contacted: there is no reconnection.
    LoopbackListener lateServer("127.0.0.22", 54321);
    EXPECT_FALSE(lateServer.Accept(std::chrono::milliseconds(300)));
}

}  // namespace
