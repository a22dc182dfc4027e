/*
 * Starts real scripts through BotProcess, first plainly and then inside a sandbox, and checks
 * their surroundings, how failed starts are reported, and how they are stopped. The scripts write
 * what they observe into their work folder, and the tests wait for the file written last before
 * reading the others. Process groups are checked by pid, which works because a bot leads its own
 * group. The sandboxed tests share one prepared SandboxSettings and pass it to SetSandbox before
 * Start; where the bot connects, an ArenaSide plays the server.
 */
#include "Server/BotProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "Arena/ArenaTestSupport.h"
#include "Sandbox/CorePlacement.h"
#include "Sandbox/SandboxProbe.h"

namespace Arena {
namespace {

using namespace std::chrono_literals;
using ArenaTest::ReadFile;
using ArenaTest::WriteFile;

/// Writes an executable shell script and returns its path.
std::filesystem::path Script(const TempDirectory& directory, const std::string& name, const std::string& body) {
    return TestSupport::WriteExecutable(directory.Path() / name, "#!/bin/sh\n" + body);
}

// Signal 0 delivers nothing and only checks that some process of the group can be signalled; a
// zombie that nobody has reaped still counts. `group` must be greater than 1, because 0 would mean
// the caller's own group and 1 would turn into -1, which addresses every process.
bool GroupExists(pid_t group) {
    return kill(-group, 0) == 0;
}

/// Waits until `path` holds `text` (the child writes it concurrently).
bool WaitForFile(const std::filesystem::path& path, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        // The whole content must be equal, final newline included, so a file that is only half
        // written doesn't match and is read again.
        if (ReadFile(path) == text) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST(BotProcess, RunsInItsOwnDirectoryWithInputClosedAndOutputInFiles) {
    TempDirectory directory;
    // Each line leaves one piece of evidence in a file. `read` fails at once at the end of input,
    // so "no input" shows that the bot neither waits for the arena's terminal nor reads from it.
    const std::filesystem::path script = Script(directory, "bot.sh",
                                                "pwd > where.txt\n"
                                                "echo \"$1 $2\" > arguments.txt\n"
                                                "if read line; then echo \"read: $line\"; else echo 'no input'; fi\n"
                                                "echo 'to stderr' >&2\n"
                                                "ps -o pgid= -p $$ | tr -d ' ' > group.txt\n");
    // Neither this folder nor its parent exists yet; Start has to make both.
    const std::filesystem::path work = directory.Path() / "bots" / "1-bot";
    BotProcess bot;
    std::string error;
    ASSERT_TRUE(bot.Start(script, {"127.0.0.5", "second"}, work, error)) << error;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (bot.IsRunning() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(bot.IsRunning());
    // The shell may print the path with links resolved, so the expected one is resolved too.
    EXPECT_EQ(ReadFile(work / "where.txt"), std::filesystem::canonical(work).string() + "\n");
    EXPECT_EQ(ReadFile(work / "arguments.txt"), "127.0.0.5 second\n");
    EXPECT_EQ(ReadFile(work / "stdout.txt"), "no input\n");
    EXPECT_EQ(ReadFile(work / "stderr.txt"), "to stderr\n");
    // The bot's group id equals its pid, which is what lets the other tests pass GetPid to
    // GroupExists.
    EXPECT_EQ(ReadFile(work / "group.txt"), std::to_string(bot.GetPid()) + "\n");
}

TEST(BotProcess, PassesTheArenaEnvironmentWithTheGivenVariablesOnTop) {
    TempDirectory directory;
    const std::filesystem::path script =
        Script(directory, "bot.sh",
               "echo \"$ARENA_HOST $ARENA_PORT $BOT_PROCESS_TEST_KEPT\" > environment.txt\n"
               "env | grep -c '^ARENA_PORT=' > count.txt\n");
    // One variable checks that the arena's environment is inherited, the other that a given value
    // wins over an inherited one of the same name.
    setenv("BOT_PROCESS_TEST_KEPT", "kept", 1);
    setenv("ARENA_PORT", "stale", 1);
    const std::filesystem::path work = directory.Path() / "work";
    BotProcess bot;
    std::string error;
    ASSERT_TRUE(bot.Start(script, {}, work, error, {"ARENA_HOST=127.0.0.9", "ARENA_PORT=4242"})) << error;
    // The script writes count.txt last, so environment.txt is complete once this matches. A count
    // of 1 means that 4242 replaced the stale entry and doesn't stand beside it.
    EXPECT_TRUE(WaitForFile(work / "count.txt", "1\n"));
    EXPECT_EQ(ReadFile(work / "environment.txt"), "127.0.0.9 4242 kept\n");
    // The variables belong to the test process itself and would otherwise be inherited by the bots
    // of later tests.
    unsetenv("BOT_PROCESS_TEST_KEPT");
    unsetenv("ARENA_PORT");
}

// Both a missing file and one without execute permission must make Start itself return false, so
// that the caller can't mistake them for a bot that ran and ended quickly.
TEST(BotProcess, ReportsAProgramThatCannotBeStarted) {
    TempDirectory directory;
    BotProcess bot;
    std::string error;
    EXPECT_FALSE(bot.Start(directory.Path() / "missing", {}, directory.Path() / "work", error));
    // The message has to name the program, here by its file name.
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    EXPECT_FALSE(bot.IsRunning());

    const std::filesystem::path notExecutable = directory.Path() / "plain.txt";
    WriteFile(notExecutable, "text");
    BotProcess other;
    EXPECT_FALSE(other.Start(notExecutable, {}, directory.Path() / "work2", error));
    EXPECT_FALSE(other.IsRunning());
}

TEST(BotProcess, StopEndsTheWholeGroupEvenWhenItIgnoresTheTerminateSignal) {
    TempDirectory directory;
    // An ignored signal stays ignored in child processes, so the background sleep and the loop's
    // sleeps ignore TERM as well, and a terminate signal alone would leave the group standing.
    const std::filesystem::path script = Script(directory, "stubborn.sh",
                                                "trap '' TERM\n"
                                                "sleep 300 &\n"
                                                "echo started > started.txt\n"
                                                "while :; do sleep 1; done\n");
    BotProcess bot;
    std::string error;
    ASSERT_TRUE(bot.Start(script, {}, directory.Path() / "work", error)) << error;
    // The script writes this file after its trap, so from here on TERM is known to be ignored.
    // Stopping earlier could end the shell by TERM and miss the case.
    ASSERT_TRUE(WaitForFile(directory.Path() / "work" / "started.txt", "started\n"));
    // Noted while the bot runs, for the check after Stop.
    const pid_t group = bot.GetPid();
    ASSERT_TRUE(GroupExists(group));

    const auto before = std::chrono::steady_clock::now();
    bot.Stop();
    // Far below the 300 seconds of the sleep, so Stop can't have passed by waiting for the
    // processes to end by themselves.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    EXPECT_FALSE(bot.IsRunning());
    EXPECT_FALSE(GroupExists(group));
}

TEST(BotProcess, StopAllStopsSeveralBotsAndCanBeRepeated) {
    TempDirectory directory;
    const std::filesystem::path script = Script(directory, "sleeper.sh", "exec sleep 300\n");
    // Held by pointer, so the addresses collected in `pointers` stay valid while this vector
    // grows.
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
    // All three are stopped already; the repeated call has to return without hanging or crashing.
    BotProcess::StopAll(pointers);
}

TEST(BotProcess, DestructionStopsARunningBot) {
    TempDirectory directory;
    const std::filesystem::path script = Script(directory, "sleeper.sh", "exec sleep 300\n");
    // Declared outside the block, because the group is checked after the bot's destructor has run.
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

/// A sandbox as the arena makes it, found once for the tests that need one.
const SandboxSettings& TestSandbox() {
    // Built on the first call and then shared by all later ones. If the lambda throws, the static
    // stays uninitialized and the next call tries again.
    static const SandboxSettings settings = [] {
        std::string error;
        // The link resolves to the running test binary, so that is the program path PrepareSandbox
        // gets.
        const std::optional<SandboxSettings> made =
            PrepareSandbox(std::filesystem::read_symlink("/proc/self/exe"), error);
        if (!made) {
            // GoogleTest reports the exception as a failure of the test that asked, so a machine
            // without sandbox support fails these tests and doesn't skip them.
            throw std::runtime_error("no sandbox can be made here: " + error);
        }
        return *made;
    }();
    return settings;
}

/// A listener on a loopback address, as the arena's server is.
class ArenaSide {
public:
    explicit ArenaSide(const std::string& host) {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, host.c_str(), &address.sin_addr);
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_listener, 8) != 0) {
            throw std::runtime_error("cannot listen on " + host);
        }
        socklen_t size = sizeof address;
        // Only after bind is the chosen port known; it is stored in host byte order, ready to be
        // printed into a bot's arguments.
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
    }
    ~ArenaSide() {
        close(m_listener);
        // Still -1 when no connection was accepted.
        if (m_peer >= 0) {
            close(m_peer);
        }
    }
    // A copy would close the same descriptors a second time.
    ArenaSide(const ArenaSide&) = delete;
    ArenaSide& operator=(const ArenaSide&) = delete;

    std::uint16_t Port() const { return m_port; }

    /// The next connection's first line, with the address it came from.
    std::optional<std::string> AcceptLine(sockaddr_in& peer) {
        pollfd waiting{m_listener, POLLIN, 0};
        // Gives up after ten seconds without a connection, so a bot that never connects gives an
        // empty optional and the test doesn't hang.
        if (poll(&waiting, 1, 10000) != 1) {
            return std::nullopt;
        }
        socklen_t size = sizeof peer;
        m_peer = accept4(m_listener, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
        std::string line;
        char character = 0;
        // Reads byte by byte up to the newline, which is left out of the result. If the peer
        // closes first, the text so far is returned; if accept failed, that is an empty string.
        while (m_peer >= 0 && read(m_peer, &character, 1) == 1 && character != '\n') {
            line += character;
        }
        return line;
    }

private:
    int m_listener = -1;
    // Kept open after AcceptLine returns, so the connection still exists when a test asks whose it
    // is.
    int m_peer = -1;
    std::uint16_t m_port = 0;
};

TEST(SandboxedBotProcess, ConnectsThroughItsKeeperWhoTellsWhichConnectionIsItsOwn) {
    TempDirectory directory;
    ArenaSide arena("127.0.0.21");
    // The final sleep holds the bot's end of the connection open while the test asks about it.
    const std::filesystem::path script =
        TestSupport::WriteExecutable(directory.Path() / "bot.py",
                                     "#!/usr/bin/env python3\n"
                                     "import socket, sys, time\n"
                                     "s = socket.create_connection((sys.argv[1], int(sys.argv[2])))\n"
                                     "s.sendall(b'NAME inside\\n')\n"
                                     "time.sleep(30)\n");
    BotProcess bot;
    // The sandbox is given the same address and port that the bot receives as arguments.
    bot.SetSandbox(TestSandbox(), "127.0.0.21", arena.Port());
    std::string error;
    ASSERT_TRUE(bot.Start(script, {"127.0.0.21", std::to_string(arena.Port())}, directory.Path() / "work", error))
        << error;
    sockaddr_in peer{};
    EXPECT_EQ(arena.AcceptLine(peer), "NAME inside");
    EXPECT_TRUE(bot.OpenedConnectionFrom(peer));
    sockaddr_in other = peer;
    // Same address, next port: for a peer at port 40000 this asks about 40001, so a match by
    // address alone would fail the test. The number is converted to host order for the addition,
    // and the cast wraps 65535 to 0.
    other.sin_port = htons(static_cast<std::uint16_t>(ntohs(peer.sin_port) + 1));
    EXPECT_FALSE(bot.OpenedConnectionFrom(other));
    bot.Stop();
    EXPECT_FALSE(bot.IsRunning());
}

// The reason for a failed exec arises inside the sandbox and must still reach the caller of Start
// as text; "Permission denied" is the system's message for a file without execute permission.
TEST(SandboxedBotProcess, ReportsWhyItsProgramCannotStart) {
    TempDirectory directory;
    const std::filesystem::path notExecutable = directory.Path() / "plain.txt";
    WriteFile(notExecutable, "text");
    BotProcess bot;
    bot.SetSandbox(TestSandbox(), "127.0.0.22", 54321);
    std::string error;
    EXPECT_FALSE(bot.Start(notExecutable, {}, directory.Path() / "work", error));
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
    EXPECT_FALSE(bot.IsRunning());
}

TEST(SandboxedBotProcess, WritesOnlyItsFolderAndSeesNoneOfTheHiddenOnes) {
    TempDirectory directory;
    const std::filesystem::path records = directory.Path() / "records";
    // The work folder lies inside the folder that is about to be hidden, so hiding `records` must
    // still leave a way to this one.
    const std::filesystem::path work = records / "bots" / "1-bot";
    std::filesystem::create_directories(work);
    WriteFile(records / "rounds.jsonl", "kept\n");
    // The refused writes don't end the script, so done.txt appears in any case and the checks
    // below decide. `own` is created only if the write to /tmp succeeded, so it stands for both.
    const std::filesystem::path script = Script(directory, "bot.sh",
                                                "echo forged >> ../../rounds.jsonl 2>/dev/null\n"
                                                "touch ../../planted 2>/dev/null\n"
                                                "touch /tmp/scratch && touch own\n"
                                                "ls ../.. > seen.txt\n"
                                                "echo done > done.txt\n");
    // A copy, because the shared settings must not carry this hidden folder into other tests.
    SandboxSettings settings = TestSandbox();
    settings.hiddenFolders.push_back(records);
    BotProcess bot;
    bot.SetSandbox(settings, "127.0.0.23", 54321);
    std::string error;
    ASSERT_TRUE(bot.Start(script, {}, work, error)) << error;
    ASSERT_TRUE(WaitForFile(work / "done.txt", "done\n")) << ReadFile(work / "stderr.txt");
    EXPECT_EQ(ReadFile(records / "rounds.jsonl"), "kept\n");
    EXPECT_FALSE(std::filesystem::exists(records / "planted"));
    EXPECT_TRUE(std::filesystem::exists(work / "own"));
    // From the work folder, `../..` is `records`. The bot sees just the path that leads down to
    // its own folder, and not rounds.jsonl.
    EXPECT_EQ(ReadFile(work / "seen.txt"), "bots\n");
}

// The sandbox covers /tmp with a fresh one; a checkout or a virtual
// environment there is what a bot reached through a link or run by an
// interpreter of its own may need, and comes back.
TEST(SandboxedBotProcess, ReachesWhereItsLinkLeadsAndItsInterpreterUnderTmp) {
    TempDirectory directory;
    ASSERT_TRUE(directory.Path().string().starts_with("/tmp/")) << "the case is about /tmp";
    const std::filesystem::path environment = directory.Path() / "environment";
    std::filesystem::create_directories(environment / "bin");
    std::filesystem::create_directories(directory.Path() / "source");
    std::filesystem::create_directories(directory.Path() / "entry");
    WriteFile(environment / "greeting", "from the environment");
    // The interpreter is a script too: it copies the greeting and then runs the bot's script with
    // /bin/sh. The greeting lies beside `bin`, not in it, so bringing back only the interpreter's
    // own folder would not be enough.
    TestSupport::WriteExecutable(environment / "bin" / "run",
                                 "#!/bin/sh\ncat " + (environment / "greeting").string() + " > ran.txt\nexec /bin/sh \"$@\"\n");
    const std::filesystem::path source = TestSupport::WriteExecutable(
        directory.Path() / "source" / "bot", "#!" + (environment / "bin" / "run").string() + "\necho done > done.txt\n");
    const std::filesystem::path link = directory.Path() / "entry" / "bot";
    // Link, source and environment are in three separate folders, so reaching one of them doesn't
    // bring the others along.
    std::filesystem::create_symlink(source, link);
    BotProcess bot;
    bot.SetSandbox(TestSandbox(), "127.0.0.24", 54321);
    const std::filesystem::path work = directory.Path() / "work";
    std::string error;
    ASSERT_TRUE(bot.Start(link, {}, work, error)) << error;
    ASSERT_TRUE(WaitForFile(work / "done.txt", "done\n")) << ReadFile(work / "stderr.txt");
    // WriteFile stored the greeting without a newline and cat adds none.
    EXPECT_EQ(ReadFile(work / "ran.txt"), "from the environment");
}

// A spinning bot must leave its opponent's core alone.
TEST(SandboxedBotProcess, BotsStartedInTurnRunOnCoresOfTheirOwn) {
    if (AllowedCores().size() < 2) {
        GTEST_SKIP() << "one core: every bot shares it";
    }
    TempDirectory directory;
    // grep reads its own status, and as a child of the bot's shell it has inherited the cores the
    // bot may use.
    const std::filesystem::path script =
        Script(directory, "cores.sh", "grep Cpus_allowed_list /proc/self/status > cores.txt\necho done > done.txt\n");
    std::vector<std::string> seen;
    // Each bot is destroyed at the end of its round, before the next one starts. The second must
    // get another core although the first one's is free again.
    for (const char* name : {"first", "second"}) {
        BotProcess bot;
        bot.SetSandbox(TestSandbox(), "127.0.0.25", 54321);
        const std::filesystem::path work = directory.Path() / name;
        std::string error;
        ASSERT_TRUE(bot.Start(script, {}, work, error)) << error;
        ASSERT_TRUE(WaitForFile(work / "done.txt", "done\n")) << ReadFile(work / "stderr.txt");
        seen.push_back(ReadFile(work / "cores.txt"));
    }
    // Matches a single core such as "3", but neither a range such as "0-3" nor a list such as
    // "2,5".
    const std::regex oneCore("Cpus_allowed_list:\\s+\\d+\n");
    EXPECT_TRUE(std::regex_match(seen[0], oneCore)) << seen[0];
    EXPECT_TRUE(std::regex_match(seen[1], oneCore)) << seen[1];
    EXPECT_NE(seen[0], seen[1]);
}

}  // namespace
}  // namespace Arena
