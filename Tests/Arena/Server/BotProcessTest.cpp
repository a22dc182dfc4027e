/*
 * Takes BotProcess through its life with small shell scripts: Start with arguments, a work
 * directory and extra variables, then IsRunning and GetPid, and at the end Stop, StopAll or
 * destruction. Several scripts write what they saw into files in the work directory, which the
 * tests read back once the bot has ended or the awaited text is there. The bot leads a process
 * group whose id is its pid, so probing that group after a stop shows whether any of its processes
 * is left.
 */
#include "Server/BotProcess.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

#include "Arena/ArenaTestSupport.h"

namespace Arena {
namespace {

using namespace std::chrono_literals;
using ArenaTest::ReadFile;
using ArenaTest::WriteFile;

/// Writes an executable shell script and returns its path.
std::filesystem::path Script(const TempDirectory& directory, const std::string& name, const std::string& body) {
    // The body runs under sh, so it has to keep to what a plain POSIX shell understands.
    return TestSupport::WriteExecutable(directory.Path() / name, "#!/bin/sh\n" + body);
}

bool GroupExists(pid_t group) {
    // A negative pid addresses the whole group, and signal 0 only tests for it without delivering
    // anything. An ended process that nobody has waited for still counts as a member, so false
    // after a stop also means that the bot was reaped.
    return kill(-group, 0) == 0;
}

/// Waits until `path` holds `text` (the child writes it concurrently).
bool WaitForFile(const std::filesystem::path& path, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        // The full text is compared, final newline included, so a file that is still empty or half
        // written just leads to another pass.
        if (ReadFile(path) == text) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST(BotProcess, RunsInItsOwnDirectoryWithInputClosedAndOutputInFiles) {
    TempDirectory directory;
    // The shell's read fails at once when its input is at the end, which leads to 'no input'. ps
    // pads the group id with blanks, and tr removes them so that it compares equal to the bare
    // number.
    const std::filesystem::path script = Script(directory, "bot.sh",
                                                "pwd > where.txt\n"
                                                "echo \"$1 $2\" > arguments.txt\n"
                                                "if read line; then echo \"read: $line\"; else echo 'no input'; fi\n"
                                                "echo 'to stderr' >&2\n"
                                                "ps -o pgid= -p $$ | tr -d ' ' > group.txt\n");
    // Neither level of this path is created here, so Start has to make the parent directory as
    // well.
    const std::filesystem::path work = directory.Path() / "bots" / "1-bot";
    BotProcess bot;
    std::string error;
    ASSERT_TRUE(bot.Start(script, {"127.0.0.5", "second"}, work, error)) << error;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (bot.IsRunning() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(bot.IsRunning());
    // canonical() resolves symbolic links, so a temporary directory that lies behind a link still
    // equals what pwd printed.
    EXPECT_EQ(ReadFile(work / "where.txt"), std::filesystem::canonical(work).string() + "\n");
    EXPECT_EQ(ReadFile(work / "arguments.txt"), "127.0.0.5 second\n");
    EXPECT_EQ(ReadFile(work / "stdout.txt"), "no input\n");
    EXPECT_EQ(ReadFile(work / "stderr.txt"), "to stderr\n");
    // The group id equals the bot's pid, which GetPid still has to report after the bot has ended.
    EXPECT_EQ(ReadFile(work / "group.txt"), std::to_string(bot.GetPid()) + "\n");
}

TEST(BotProcess, PassesTheArenaEnvironmentWithTheGivenVariablesOnTop) {
    TempDirectory directory;
    const std::filesystem::path script =
        Script(directory, "bot.sh",
               "echo \"$ARENA_HOST $ARENA_PORT $BOT_PROCESS_TEST_KEPT\" > environment.txt\n"
               "env | grep -c '^ARENA_PORT=' > count.txt\n");
    setenv("BOT_PROCESS_TEST_KEPT", "kept", 1);
    // This inherited value has to be replaced, not joined by a second entry: the script counts the
    // ARENA_PORT lines in its environment and must find exactly one.
    setenv("ARENA_PORT", "stale", 1);
    const std::filesystem::path work = directory.Path() / "work";
    BotProcess bot;
    std::string error;
    ASSERT_TRUE(bot.Start(script, {}, work, error, {"ARENA_HOST=127.0.0.9", "ARENA_PORT=4242"})) << error;
    // count.txt is the last file the script writes, so once it is complete environment.txt can be
    // read without a wait of its own.
    EXPECT_TRUE(WaitForFile(work / "count.txt", "1\n"));
    EXPECT_EQ(ReadFile(work / "environment.txt"), "127.0.0.9 4242 kept\n");
    // The environment belongs to the whole test process, so variables left set would reach the
    // bots of later tests.
    unsetenv("BOT_PROCESS_TEST_KEPT");
    unsetenv("ARENA_PORT");
}

TEST(BotProcess, ReportsAProgramThatCannotBeStarted) {
    TempDirectory directory;
    BotProcess bot;
    std::string error;
    // The failure has to come back from Start itself, with a message that names the program, and
    // not show up later as a bot that ended early.
    EXPECT_FALSE(bot.Start(directory.Path() / "missing", {}, directory.Path() / "work", error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    EXPECT_FALSE(bot.IsRunning());

    const std::filesystem::path notExecutable = directory.Path() / "plain.txt";
    // This file exists but is not written as an executable, so the start fails for another reason
    // than a missing path.
    WriteFile(notExecutable, "text");
    BotProcess other;
    EXPECT_FALSE(other.Start(notExecutable, {}, directory.Path() / "work2", error));
    EXPECT_FALSE(other.IsRunning());
}

TEST(BotProcess, StopEndsTheWholeGroupEvenWhenItIgnoresTheTerminateSignal) {
    TempDirectory directory;
    // Children inherit an ignored signal, so neither the shell nor its background sleep reacts to
    // the terminate signal. The sleep is a second member of the group and would remain if only the
    // shell were killed.
    const std::filesystem::path script = Script(directory, "stubborn.sh",
                                                "trap '' TERM\n"
                                                "sleep 300 &\n"
                                                "echo started > started.txt\n"
                                                "while :; do sleep 1; done\n");
    BotProcess bot;
    std::string error;
    ASSERT_TRUE(bot.Start(script, {}, directory.Path() / "work", error)) << error;
    // The script writes this file after setting its trap. Stopping earlier could hit a shell that
    // still obeys the signal, and the test would prove nothing.
    ASSERT_TRUE(WaitForFile(directory.Path() / "work" / "started.txt", "started\n"));
    const pid_t group = bot.GetPid();
    ASSERT_TRUE(GroupExists(group));

    const auto before = std::chrono::steady_clock::now();
    bot.Stop();
    // The script never ends by itself and its sleep lasts 300 seconds, so returning within ten
    // means that Stop went on to a signal that cannot be ignored.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    EXPECT_FALSE(bot.IsRunning());
    EXPECT_FALSE(GroupExists(group));
}

TEST(BotProcess, StopAllStopsSeveralBotsAndCanBeRepeated) {
    TempDirectory directory;
    const std::filesystem::path script = Script(directory, "sleeper.sh", "exec sleep 300\n");
    // StopAll takes plain pointers that own nothing. The bots are held through unique_ptr, so
    // those pointers stay valid while this vector grows.
    std::vector<std::unique_ptr<BotProcess>> bots;
    std::vector<BotProcess*> pointers;
    std::vector<pid_t> groups;
    for (int index = 0; index < 3; ++index) {
        bots.push_back(std::make_unique<BotProcess>());
        std::string error;
        ASSERT_TRUE(bots.back()->Start(script, {}, directory.Path() / std::to_string(index), error)) << error;
        pointers.push_back(bots.back().get());
        groups.push_back(bots.back()->GetPid());
    }
    BotProcess::StopAll(pointers);
    for (const pid_t group : groups) {
        EXPECT_FALSE(GroupExists(group));
    }
    // Stopping bots that are already stopped has to pass without effect; the test only needs the
    // call to return.
    BotProcess::StopAll(pointers);
}

TEST(BotProcess, DestructionStopsARunningBot) {
    TempDirectory directory;
    const std::filesystem::path script = Script(directory, "sleeper.sh", "exec sleep 300\n");
    // Declared outside the block because the group is probed after the bot object is gone.
    pid_t group = -1;
    {
        BotProcess bot;
        std::string error;
        ASSERT_TRUE(bot.Start(script, {}, directory.Path() / "work", error)) << error;
        group = bot.GetPid();
        EXPECT_TRUE(bot.IsRunning());
    }
    EXPECT_FALSE(GroupExists(group));
}

}  // namespace
}  // namespace Arena
