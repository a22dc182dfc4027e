/*
 * Runs bash scripts as bots and checks what the keeper around them holds, cuts off and leaves
 * behind. A script goes into a temporary directory, BotProcess::Start runs it in a work folder
 * below that, and the script records what it saw or started in files there. The test polls for
 * those files or for the bot's end under a ten-second deadline, calls Stop, and then compares
 * files, ports or process ids. The wording of the note that marks cut output is checked directly,
 * without a process.
 */
#include "Server/BotKeeper.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <thread>

#include "Arena/ArenaTestSupport.h"
#include "TestSupport/ChildProcess.h"
#include "Server/BotProcess.h"

namespace Arena {
namespace {

using namespace std::chrono_literals;
using ArenaTest::ReadFile;
using ArenaTest::WriteFile;

/// The bot: a bash script of `body`.
std::filesystem::path Script(const TempDirectory& directory, const std::string& body) {
    return TestSupport::WriteExecutable(directory.Path() / "bot.sh", "#!/bin/bash\n" + body);
}

/// Waits until the bot wrote `count` pids into pids.txt of its directory.
std::vector<pid_t> WaitForPids(const std::filesystem::path& file, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::vector<pid_t> pids;
    // On a timeout the list comes back shorter than `count`, so the caller has to check its size
    // before indexing.
    while (pids.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        // The file is parsed from its start in each round, so without the clear a pid seen twice
        // would count as two.
        pids.clear();
        std::istringstream text(ReadFile(file));
        for (pid_t pid = 0; text >> pid;) {
            pids.push_back(pid);
        }
    }
    return pids;
}

/// A loopback socket listening on `port` (0: any free one), or -1.
int ListenOn(in_port_t port) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // No address reuse is asked for, and a port that any process still listens on makes bind fail.
    // That failure is what the first test looks for.
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0) {
        close(listener);
        return -1;
    }
    return listener;
}

// In a tournament the arena starts bots while other matches listen; the
// keeper must not hold their sockets, or a finished match's host stays bound.
TEST(BotKeeper, HoldsNoDescriptorOfTheArenaSoAClosedListenerCanListenAgain) {
    // Close-on-exec takes effect only at an exec, so a process that is forked and never execs
    // would keep this listener open.
    const int listener = ListenOn(0);
    ASSERT_GE(listener, 0) << std::strerror(errno);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length), 0);

    TempDirectory directory;
    BotProcess bot;
    std::string error;
    ASSERT_TRUE(bot.Start(Script(directory, "sleep 1000\n"), {}, directory.Path() / "work", error)) << error;
    // The bot sleeps on while the arena's copy is closed, so a copy left in the keeper or the bot
    // would still hold the port when it is bound again.
    close(listener);
    const int again = ListenOn(ntohs(bound.sin_port));
    EXPECT_GE(again, 0) << "the port is still held: " << std::strerror(errno);
    if (again >= 0) {
        close(again);
    }
    bot.Stop();
}

// A descriptor the arena opened without close-on-exec (its replay file, for
// one) stays out of the bot as well as out of the keeper.
TEST(BotKeeper, TheBotInheritsOnlyItsStandardStreams) {
    // Opened without O_CLOEXEC on purpose, so that it survives an exec unless someone closes it.
    const int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0) << std::strerror(errno);
    TempDirectory directory;
    BotProcess bot;
    std::string error;
    // ls itself holds descriptor 3: the directory it lists.
    ASSERT_TRUE(bot.Start(Script(directory, "exec ls /proc/self/fd > fds.txt\n"), {}, directory.Path() / "work", error))
        << error;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (bot.IsRunning() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    close(leaked);
    // A leaked descriptor would add a line: if it were 3, ls would open its directory as 4 and the
    // list would run from 0 to 4.
    EXPECT_EQ(ReadFile(directory.Path() / "work" / "fds.txt"), "0\n1\n2\n3\n");
    bot.Stop();
}

TEST(BotKeeper, TheCutNoteNamesTheLimit) {
    char note[160];
    // The returned length, not a terminator, marks the end of the note.
    const std::size_t length = FormatLogCutNote(1048576, note, sizeof note);
    EXPECT_EQ(std::string(note, length),
              "\n[arena: output cut here at its limit of 1048576 bytes; the rest was dropped]\n");
    // With room for 10 bytes the result is 10, the part that fits and not the full length of the
    // note, so it can be used as a string length as it is.
    EXPECT_EQ(FormatLogCutNote(5, note, 10), 10U) << "never past the buffer";
}

// Each way a process can leave its bot's process group or parent behind; Stop
// ends them all, whether the bot is still running or ended first.
TEST(BotKeeper, StopEndsEveryProcessTheBotStartedHoweverDetached) {
    struct Case {
        const char* what;
        const char* start;  ///< shell that starts one process and appends its pid to pids.txt
    };
    // In each case the recorded pid ends up being the sleep itself, because exec keeps the pid of
    // the shell it replaces. The daemon writes its own `$$`, since `$!` is not available outside
    // the parentheses that started it. An ignored TERM stays ignored across exec, so the last
    // helper can't be ended by that signal.
    const std::vector<Case> cases = {
        {"a child in the bot's group", "sleep 1000 & echo $! >> pids.txt\n"},
        {"a helper in a session of its own", "setsid sleep 1000 & echo $! >> pids.txt\n"},
        {"a double-forked daemon", "( setsid bash -c 'echo $$ >> pids.txt; exec sleep 1000' & ) \n"},
        {"a helper that ignores the terminate signal", "( trap '' TERM; exec sleep 1000 ) & echo $! >> pids.txt\n"},
    };
    for (const bool botEndsFirst : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (botEndsFirst ? ", the bot ended first" : ", the bot still running"));
            // A fresh directory for each of the eight runs keeps WaitForPids from reading a pid of
            // an earlier one.
            TempDirectory directory;
            // The trailing sleep keeps the bot itself alive; without it the script ends as soon as
            // its helper is started.
            const std::filesystem::path script =
                Script(directory, std::string(c.start) + (botEndsFirst ? "" : "sleep 1000\n"));
            BotProcess bot;
            std::string error;
            ASSERT_TRUE(bot.Start(script, {}, directory.Path() / "work", error)) << error;
            const std::vector<pid_t> pids = WaitForPids(directory.Path() / "work" / "pids.txt", 1);
            ASSERT_EQ(pids.size(), 1U);
            if (botEndsFirst) {
                const auto deadline = std::chrono::steady_clock::now() + 10s;
                while (bot.IsRunning() && std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(5ms);
                }
                EXPECT_FALSE(bot.IsRunning()) << "the bot ended though its helper runs on";
                // The helper must still be alive here, or its absence after Stop would prove
                // nothing about Stop.
                EXPECT_FALSE(ProcessGone(pids[0]));
            }
            bot.Stop();
            EXPECT_TRUE(ProcessGone(pids[0])) << "pid " << pids[0];
        }
    }
}

TEST(BotKeeper, CutsTheCapturedOutputAndBoundsTheFilesTheBotWrites) {
    TempDirectory directory;
    const std::filesystem::path script = Script(directory,
                                                "head -c 3000 /dev/zero | tr '\\0' o\n"
                                                "head -c 1500 /dev/zero | tr '\\0' e >&2\n"
                                                "head -c 5000 /dev/zero > big.bin\n"
                                                "echo \"big.bin: $?\" > status.txt\n");
    BotProcess bot;
    bot.SetLimits({1000, 2048});
    std::string error;
    const std::filesystem::path work = directory.Path() / "work";
    ASSERT_TRUE(bot.Start(script, {}, work, error)) << error;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (bot.IsRunning() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    bot.Stop();
    char note[160];
    const std::string cut(note, FormatLogCutNote(1000, note, sizeof note));
    // The note comes on top of the limit, so the file is longer than 1000 bytes by the length of
    // the note.
    EXPECT_EQ(ReadFile(work / "stdout.txt"), std::string(1000, 'o') + cut);
    EXPECT_EQ(ReadFile(work / "stderr.txt"), std::string(1000, 'e') + cut);
    // A file of the bot's own ends exactly at the limit and gets no note.
    EXPECT_EQ(std::filesystem::file_size(work / "big.bin"), 2048U);
    // `$?` is the exit status of head. That status.txt exists at all shows that the shell outlived
    // the failed write.
    EXPECT_NE(ReadFile(work / "status.txt"), "big.bin: 0\n") << "the write past the limit failed";
}

}  // namespace
}  // namespace Arena
