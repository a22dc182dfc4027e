// Bots written to do harm, each a small real program started by the arena
// over loopback, in a match and in a tournament: none of them keeps its
// opponent out, bloats the records, leaves a process behind or writes
// without bound, and the well-behaved opponent's results are those it gets
// against a harmless bot.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <utility>

#include "Arena/ArenaProcess.h"

namespace ArenaTest {
namespace {

constexpr const char* kLogCutNote = "[arena: output cut here at its limit of";
constexpr std::uintmax_t kMegabyte = 1024 * 1024;
constexpr int kTicks = 30;

/// Names itself, runs `setup`, then answers every state message with
/// `perTick` and the move LEFT. Every bot here moves alike, so a tick ends as
/// soon as all have moved and the game is the same whoever plays it.
std::string TickBot(const std::string& delay, const std::string& setup, const std::string& perTick) {
    return "import os, socket, subprocess, sys, threading, time\n"
           "time.sleep(" +
           delay +
           ")\n"
           "s = socket.create_connection((sys.argv[1], 54321))\n"
           "s.sendall(b'NAME bot\\n')\n" +
           setup +
           "for line in s.makefile('rb'):\n"
           "    if line.startswith(b'ENDMAP'):\n" +
           perTick + "        s.sendall(b'LEFT\\n')\n";
}

/// The well-behaved opponent, starting after `delay` seconds.
std::string GoodBot(const std::string& delay) {
    return TickBot(delay, "", "");
}

// Opens hundreds of connections that never name themselves, as fast as the
// arena takes them, while its own plays on.
const std::string kHog = TickBot("0",
                                 "def flood():\n"
                                 "    held = []\n"
                                 "    for _ in range(600):\n"
                                 "        try:\n"
                                 "            held.append(socket.create_connection((sys.argv[1], 54321), timeout=2))\n"
                                 "        except OSError:\n"
                                 "            pass\n"
                                 "    time.sleep(60)\n"
                                 "threading.Thread(target=flood, daemon=True).start()\n",
                                 "");

// Connects and never sends NAME; it ends after the name deadline, so that the
// match need not wait for the join timeout.
const std::string kSilent =
    "import socket, sys, time\n"
    "s = socket.create_connection((sys.argv[1], 54321))\n"
    "time.sleep(6)\n";

// 250 chat lines of 200 characters each tick: under the input limit of a tick.
const std::string kFlood =
    TickBot("0", "burst = (b'SAY ' + b'x' * 200 + b'\\n') * 250\n", "        s.sendall(burst)\n");

// Leaves a helper in a session of its own and a double-forked daemon, each
// carrying its folder's path on its command line: in a sandbox their pids are
// those of the bot's own pid namespace, so the check finds them by that mark.
// helpers.txt says they started.
const std::string kSpawnHelpers =
    "r, w = os.pipe()\n"
    "mark = os.getcwd()\n"
    "sleeper = [sys.executable, '-c', 'import time; time.sleep(1000)', mark]\n"
    "subprocess.Popen(sleeper, start_new_session=True)\n"
    "if os.fork() == 0:\n"
    "    s.close()\n"
    "    os.setsid()\n"
    "    if os.fork() == 0:\n"
    "        os.write(w, b'up')\n"
    "        os.execv(sleeper[0], sleeper)\n"
    "    os._exit(0)\n"
    "os.read(r, 2)\n"
    "with open('helpers.txt.tmp', 'w') as f:\n"
    "    f.write('2\\n')\n"
    "os.rename('helpers.txt.tmp', 'helpers.txt')\n";
const std::string kHelpers = TickBot("0", kSpawnHelpers, "");
const std::string kHelpersThenCrash = TickBot("0", kSpawnHelpers, "        os._exit(3)\n");

// A megabyte to each output stream every tick, and a file as large as it may.
const std::string kWriter = TickBot("0",
                                    "chunk = b'e' * (1 << 20)\n"
                                    "try:\n"
                                    "    with open('big.bin', 'wb') as big:\n"
                                    "        for _ in range(8):\n"
                                    "            big.write(chunk)\n"
                                    "            big.flush()\n"
                                    "except OSError:\n"
                                    "    pass\n",
                                    "        sys.stdout.buffer.write(chunk)\n"
                                    "        sys.stdout.flush()\n"
                                    "        sys.stderr.buffer.write(chunk)\n"
                                    "        sys.stderr.flush()\n");

enum class Stop { NONE, INTERRUPT, KILL };

/// What the well-behaved opponent's results should be.
enum class Expect {
    AS_AGAINST_A_HARMLESS_BOT,
    WINS_EVERY_ROUND,  ///< the hostile bot takes no part or leaves at once
    NOTHING,           ///< the arena was stopped
};

/// What one run left behind.
struct RunOutcome {
    std::filesystem::path matchDirectory;  ///< results.json, replay.jsonl, bots/
    std::string arenaOutput;
    nlohmann::json results;  ///< null when the run wrote none
    std::filesystem::path hostileDirectory;

    nlohmann::json Player(const std::string& name) const {
        for (const nlohmann::json& player : results["players"]) {
            if (player["spec"].get<std::string>().find(name) != std::string::npos) {
                return player;
            }
        }
        return nullptr;
    }
};

struct Harm {
    const char* name;
    const std::string* hostile;
    std::string goodDelay;
    std::vector<std::string> extraArguments;
    Stop stop;
    Expect expect;
    std::function<void(const RunOutcome&)> check;
};

void PrintTo(const Harm& harm, std::ostream* out) {
    *out << harm.name;
}

/// The helpers the bot started are gone (waiting a little for a keeper
/// whose arena was killed outright).
void ExpectHelpersGone(const RunOutcome& run) {
    ASSERT_TRUE(std::filesystem::exists(run.hostileDirectory / "helpers.txt")) << "the bot did not start its helpers";
    const std::string mark = run.hostileDirectory.string();
    const auto deadline = Clock::now() + 10s;
    while (!ProcessesWithCommandLine(mark).empty() && Clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    for (const pid_t helper : ProcessesWithCommandLine(mark)) {
        ADD_FAILURE() << "helper " << helper << " is still running";
    }
}

void ExpectCutLog(const std::filesystem::path& path, std::uintmax_t limit) {
    const std::string text = ReadFile(path);
    ASSERT_GT(text.size(), limit) << path;
    EXPECT_LT(text.size(), limit + 200) << path;
    EXPECT_EQ(text.find(kLogCutNote), limit + 1) << path;
    EXPECT_EQ(text.find_first_not_of('e'), limit) << "what is kept is the start of the output";
}

const std::vector<Harm> kHarms = {
    {"HogOfConnectionsStartingFirst",
     &kHog,
     "1",
     {},
     Stop::NONE,
     Expect::AS_AGAINST_A_HARMLESS_BOT,
     [](const RunOutcome& run) {
         EXPECT_NE(run.arenaOutput.find("dropped before sending NAME"), std::string::npos) << run.arenaOutput;
     }},
    {"HogOfConnectionsStartingLater",
     &kHog,
     "0",
     {},
     Stop::NONE,
     Expect::AS_AGAINST_A_HARMLESS_BOT,
     [](const RunOutcome&) {
     }},
    {"NeverSendsName",
     &kSilent,
     "0",
     {},
     Stop::NONE,
     Expect::WINS_EVERY_ROUND,
     [](const RunOutcome& run) {
         EXPECT_EQ(run.Player("hostile")["joined"], false);
         EXPECT_EQ(run.Player("hostile")["left"], "never sent NAME within 5 s");
         EXPECT_NE(run.arenaOutput.find("never sent NAME within 5 s"), std::string::npos) << run.arenaOutput;
     }},
    {"ChatFlood",
     &kFlood,
     "0",
     {},
     Stop::NONE,
     Expect::AS_AGAINST_A_HARMLESS_BOT,
     [](const RunOutcome& run) {
         // The cap: 4 lines and 400 bytes a tick, about 500 bytes with their JSON.
         const std::uintmax_t rounds = run.results["roundsPlayed"].get<std::uintmax_t>();
         EXPECT_LT(std::filesystem::file_size(run.matchDirectory / "replay.jsonl"), rounds * kTicks * 600 + 4096);
         // Two whole lines fit into 400 bytes; the other 248 of each tick are counted.
         EXPECT_EQ(run.Player("hostile")["droppedChat"], rounds * kTicks * 248);
         for (const nlohmann::json& line : ReadReplay(run.matchDirectory / "replay.jsonl")) {
             if (line["type"] == "tick") {
                 EXPECT_EQ(line["chat"].size(), 2U);
             }
         }
     }},
    {"HelpersLeftAtTheEnd", &kHelpers, "0", {}, Stop::NONE, Expect::AS_AGAINST_A_HARMLESS_BOT, ExpectHelpersGone},
    {"HelpersLeftByACrash", &kHelpersThenCrash, "0", {}, Stop::NONE, Expect::WINS_EVERY_ROUND, ExpectHelpersGone},
    {"HelpersWhenTheArenaIsInterrupted", &kHelpers, "0", {}, Stop::INTERRUPT, Expect::NOTHING, ExpectHelpersGone},
    {"HelpersWhenTheArenaIsKilled", &kHelpers, "0", {}, Stop::KILL, Expect::NOTHING, ExpectHelpersGone},
    {"UnboundedWriter",
     &kWriter,
     "0",
     {"--bot-log-limit", "1", "--bot-file-limit", "2"},
     Stop::NONE,
     Expect::AS_AGAINST_A_HARMLESS_BOT,
     [](const RunOutcome& run) {
         ExpectCutLog(run.hostileDirectory / "stdout.txt", kMegabyte);
         ExpectCutLog(run.hostileDirectory / "stderr.txt", kMegabyte);
         EXPECT_EQ(std::filesystem::file_size(run.hostileDirectory / "big.bin"), 2 * kMegabyte);
     }},
};

enum class Mode { MATCH, TOURNAMENT };

/// Plays the hostile bot against the good one on `host`, which must be a host
/// of the run's own: CTest runs the cases side by side, each in its own process.
RunOutcome Play(Mode mode, const std::string& hostile, const std::string& goodDelay,
                const std::vector<std::string>& extra, Stop stop, const TempDirectory& directory,
                const std::string& host) {
    TestSupport::WriteExecutable(directory.Path() / "hostile.py", "#!/usr/bin/env python3\n" + hostile);
    TestSupport::WriteExecutable(directory.Path() / "good.py", "#!/usr/bin/env python3\n" + GoodBot(goodDelay));
    std::vector<std::string> arguments;
    if (mode == Mode::TOURNAMENT) {
        arguments = {
            "tournament", "--bot", "hostile=exec:./hostile.py", "--bot", "good=exec:./good.py", "--encounters", "1",
            "--seed",     "5"};
    } else {
        arguments = {"--bot", "exec:./hostile.py", "--bot", "exec:./good.py", "--rounds", "2", "--seed",
                     "5",     "--no-watch"};
    }
    arguments.insert(arguments.end(),
                     {"--max-ticks", std::to_string(kTicks), "--tick-ms", "1000", "--host", host, "--out", "out"});
    arguments.insert(arguments.end(), extra.begin(), extra.end());

    RunOutcome run;
    run.matchDirectory = directory.Path() / "out" / (mode == Mode::TOURNAMENT ? "matches/00000" : "");
    ArenaProcess arena(arguments, directory.Path());
    if (stop != Stop::NONE) {
        const std::filesystem::path bots = run.matchDirectory / "bots";
        const auto deadline = Clock::now() + 30s;
        while (Clock::now() < deadline && !std::filesystem::exists(bots / "1-hostile.py" / "helpers.txt") &&
               !std::filesystem::exists(bots / "2-hostile.py" / "helpers.txt")) {
            std::this_thread::sleep_for(10ms);
        }
        kill(arena.Pid(), stop == Stop::INTERRUPT ? SIGINT : SIGKILL);
    }
    const int status = arena.Wait();
    run.arenaOutput = arena.Stdout() + arena.Stderr();
    if (stop == Stop::NONE) {
        EXPECT_EQ(status, 0) << run.arenaOutput;
        run.results = nlohmann::json::parse(ReadFile(run.matchDirectory / "results.json"));
    }
    for (const char* seat : {"1-hostile.py", "2-hostile.py"}) {
        if (std::filesystem::exists(run.matchDirectory / "bots" / seat)) {
            run.hostileDirectory = run.matchDirectory / "bots" / seat;
        }
    }
    return run;
}

/// The good bot's results against a harmless opponent, once per mode and process.
const nlohmann::json& Baseline(Mode mode, const std::string& host) {
    static std::map<Mode, nlohmann::json> baselines;
    if (!baselines.contains(mode)) {
        TempDirectory directory;
        baselines[mode] = Play(mode, GoodBot("0"), "0", {}, Stop::NONE, directory, host).Player("good");
    }
    return baselines[mode];
}

/// The hosts of one case: its hostile run on 127.0.22.x, its baseline on 127.0.23.x.
std::pair<std::string, std::string> HostsOf(const Harm& harm, Mode mode) {
    const auto found = std::find_if(std::begin(kHarms), std::end(kHarms),
                                    [&](const Harm& each) { return std::string(each.name) == harm.name; });
    const std::string last = std::to_string(1 + 2 * (found - std::begin(kHarms)) + (mode == Mode::MATCH ? 0 : 1));
    return {"127.0.22." + last, "127.0.23." + last};
}

class HostileBot : public ::testing::TestWithParam<std::tuple<Harm, Mode>> {};

TEST_P(HostileBot, DoesNoHarmAndLeavesTheOpponentsResultsAsTheyWere) {
    const auto& [harm, mode] = GetParam();
    const auto [host, baselineHost] = HostsOf(harm, mode);
    TempDirectory directory;
    const RunOutcome run = Play(mode, *harm.hostile, harm.goodDelay, harm.extraArguments, harm.stop, directory, host);
    harm.check(run);
    if (harm.expect == Expect::NOTHING) {
        return;
    }
    const nlohmann::json good = run.Player("good");
    ASSERT_EQ(good["joined"], true) << run.arenaOutput;
    if (harm.expect == Expect::WINS_EVERY_ROUND) {
        EXPECT_EQ(good["wins"], run.results["roundsPlayed"]);
        return;
    }
    const nlohmann::json& baseline = Baseline(mode, baselineHost);
    for (const char* field : {"wins", "draws", "deaths", "kills", "invalidActions", "droppedChat", "left"}) {
        EXPECT_EQ(good[field], baseline[field]) << field;
    }
}

INSTANTIATE_TEST_SUITE_P(Arena, HostileBot,
                         ::testing::Combine(::testing::ValuesIn(kHarms),
                                            ::testing::Values(Mode::MATCH, Mode::TOURNAMENT)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Mode::MATCH ? "InAMatch" : "InATournament");
                         });

}  // namespace
}  // namespace ArenaTest
