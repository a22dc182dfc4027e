// Whole matches with the real arena and the real tulip bot. Each test that
// starts tulip listens on a 127.0.0.x host of its own, since tulip always
// connects to port 54321.

#include <gtest/gtest.h>


#include <cstring>

#include <map>
#include <set>

#include "Arena/ArenaProcess.h"

namespace {

using namespace std::chrono_literals;
using namespace ArenaTest;

// Handed to each arena that starts tulip; the tests that use shell bots pass no environment.
const std::vector<std::pair<std::string, std::string>> kTulipEnvironment = {{"ARENA_TULIP", TULIP_PROGRAM}};

/// What results.json must say, worked out from the replay alone.
struct Tally {
    int wins = 0;
    // Rounds without a winner in which the player was still alive when the last tick began.
    int draws = 0;
    int deaths = 0;
    int deathsByOwnBomb = 0;
    int kills = 0;
    // Ticks the player entered alive without an action of theirs in the tick's line.
    int ticksWithoutAction = 0;
    int actions = 0;
};

// Walks the lines in file order, carrying who is alive from one line to the next, since a tick
// line gives only the state after that tick. The number of roundEnd lines comes back through
// rounds, which is reset here. A player for whom nothing was ever counted has no entry in the map.
std::map<int, Tally> TallyReplay(const std::vector<nlohmann::json>& replay, int& rounds) {
    std::map<int, Tally> tally;
    std::map<int, bool> alive;
    std::map<int, bool> aliveBeforeLastTick;
    rounds = 0;
    for (const nlohmann::json& line : replay) {
        if (line["type"] == "round") {
            for (const nlohmann::json& player : line["players"]) {
                alive[player["id"]] = player["alive"];
            }
            // Set here as well, so that a roundEnd with no tick before it would count the starting
            // players and not those of the previous round.
            aliveBeforeLastTick = alive;
        } else if (line["type"] == "tick") {
            // Taken before this tick's deaths are applied. When players 1 and 2 die in the same
            // tick, both are dead in alive by the time roundEnd is read, but both are alive in
            // this copy and so both get the draw.
            aliveBeforeLastTick = alive;
            std::set<int> acted;
            for (const nlohmann::json& action : line["actions"]) {
                acted.insert(action["id"].get<int>());
                ++tally[action["id"]].actions;
            }
            // alive still holds the state before this tick, so a player who dies in it without
            // acting is charged for it, while one who died earlier is not.
            for (const auto& [id, living] : alive) {
                if (living && !acted.contains(id)) {
                    ++tally[id].ticksWithoutAction;
                }
            }
            for (const nlohmann::json& death : line["deaths"]) {
                const int id = death["id"];
                ++tally[id].deaths;
                // A death by one's own bomb is not a kill. If player 2 dies by 1, that is a death
                // for 2 and a kill for 1; if 2 dies by 2, it is a death and an own-bomb death for
                // 2; a null "by" gives nobody a kill.
                if (death["by"] == id) {
                    ++tally[id].deathsByOwnBomb;
                } else if (!death["by"].is_null()) {
                    ++tally[death["by"].get<int>()].kills;
                }
            }
            for (const nlohmann::json& player : line["players"]) {
                alive[player["id"]] = player["alive"];
            }
        } else if (line["type"] == "roundEnd") {
            ++rounds;
            if (!line["winner"].is_null()) {
                ++tally[line["winner"].get<int>()].wins;
            } else {
                // Only those who lived until the last tick share the draw; a player who died
                // earlier in the round gets 0 added.
                for (const auto& [id, living] : aliveBeforeLastTick) {
                    tally[id].draws += living ? 1 : 0;
                }
            }
        }
    }
    return tally;
}

/// Checks that results.json, the replay's end line and the replay's ticks agree,
/// and that the replay re-runs to the same ticks.
void ExpectResultsAgreeWithReplay(const std::filesystem::path& out) {
    const nlohmann::json results = nlohmann::json::parse(ReadFile(out / "results.json"));
    const std::vector<nlohmann::json> replay = ReadReplay(out / "replay.jsonl");
    // back() below needs at least one line. A failed ASSERT leaves only this helper, and the test
    // that called it goes on.
    ASSERT_FALSE(replay.empty());
    EXPECT_EQ(replay.back()["type"], "end");
    EXPECT_EQ(replay.back()["results"], results);
    int rounds = 0;
    const std::map<int, Tally> tally = TallyReplay(replay, rounds);
    EXPECT_EQ(results["roundsPlayed"], rounds);
    for (const nlohmann::json& player : results["players"]) {
        const int id = player["id"];
        // A player the replay counted nothing for must show zeros in results.json, not be skipped.
        const Tally expected = tally.contains(id) ? tally.at(id) : Tally{};
        EXPECT_EQ(player["wins"], expected.wins) << "player " << id;
        EXPECT_EQ(player["draws"], expected.draws) << "player " << id;
        EXPECT_EQ(player["deaths"], expected.deaths) << "player " << id;
        EXPECT_EQ(player["deathsByOwnBomb"], expected.deathsByOwnBomb) << "player " << id;
        EXPECT_EQ(player["kills"], expected.kills) << "player " << id;
        EXPECT_EQ(player["ticksWithoutAction"], expected.ticksWithoutAction) << "player " << id;
    }
    std::string check;
    // CheckReplay gives 0 when the re-run agrees; its text is printed only if it does not.
    EXPECT_EQ(CheckReplay(out / "replay.jsonl", &check), 0) << check;
    EXPECT_TRUE(std::filesystem::exists(out / "replay.html"));
}

// Tulip takes the first seat and idle the second, and the tests read players[0] and players[1]
// accordingly. The host must differ between tests that may run at the same time.
std::vector<std::string> TulipAgainstIdle(const std::string& host, const std::string& seed, const std::string& out) {
    return {"--bot",     "tulip", "--bot",  "idle", "--rounds", "3", "--seed",    seed,
            "--tick-ms", "20",    "--host", host,   "--out",    out, "--no-watch"};
}

TEST(EndToEnd, TulipAgainstIdleFinishesAndTheResultsAgreeWithTheReplay) {
    TempDirectory directory;
    ArenaProcess arena(TulipAgainstIdle("127.0.0.30", "7", "out"), directory.Path(), kTulipEnvironment);
    // The files are complete only once the arena has ended, so the wait comes before any of them
    // is read.
    ASSERT_EQ(arena.Wait(), 0) << arena.Stdout() << arena.Stderr();
    const std::filesystem::path out = directory.Path() / "out";
    ExpectResultsAgreeWithReplay(out);

    const nlohmann::json results = nlohmann::json::parse(ReadFile(out / "results.json"));
    EXPECT_EQ(results["seed"], 7);
    EXPECT_EQ(results["roundsPlayed"], 3);
    const nlohmann::json& tulip = results["players"][0];
    EXPECT_EQ(tulip["name"], "Tulip");
    EXPECT_EQ(tulip["spec"], "tulip");
    EXPECT_EQ(tulip["joined"], true);
    EXPECT_GT(tulip["bombsLaid"].get<int>(), 0) << "tulip plays";
    EXPECT_FALSE(tulip["responseMsP50"].is_null());
    EXPECT_EQ(results["players"][1]["name"], "idle");
    EXPECT_EQ(results["players"][1]["bombsLaid"], 0);

    // Tulip ran in its own directory, with its log and its output there.
    const std::filesystem::path bot = out / "bots" / "1-tulip";
    EXPECT_NE(ReadFile(bot / "log.txt").find("Tulip"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(bot / "stdout.txt"));
    EXPECT_TRUE(std::filesystem::exists(bot / "stderr.txt"));

    // The path looked for below is out/results.json, which is found whether the arena prints it
    // relative or as the end of an absolute path.
    const std::string shown = arena.Stdout();
    EXPECT_NE(shown.find("Seed: 7"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Tulip"), std::string::npos) << shown;
    EXPECT_NE(shown.find((out / "results.json").lexically_relative(directory.Path()).string()), std::string::npos)
        << shown;
}

TEST(EndToEnd, TwoMatchesAtOnceOnTheirOwnHostsDoNotInterfere) {
    TempDirectory directory;
    ArenaProcess first(TulipAgainstIdle("127.0.0.31", "3", "first"), directory.Path(), kTulipEnvironment);
    TempDirectory otherDirectory;
    // Started before the first is waited for, so that the two matches overlap; each has its own
    // directory as well as its own host.
    ArenaProcess second(TulipAgainstIdle("127.0.0.32", "4", "second"), otherDirectory.Path(), kTulipEnvironment);
    ASSERT_EQ(first.Wait(), 0) << first.Stderr();
    ASSERT_EQ(second.Wait(), 0) << second.Stderr();
    ExpectResultsAgreeWithReplay(directory.Path() / "first");
    ExpectResultsAgreeWithReplay(otherDirectory.Path() / "second");
    for (const std::filesystem::path& out : {directory.Path() / "first", otherDirectory.Path() / "second"}) {
        const nlohmann::json results = nlohmann::json::parse(ReadFile(out / "results.json"));
        EXPECT_EQ(results["players"][0]["joined"], true) << out;
        EXPECT_EQ(results["players"][0]["name"], "Tulip") << out;
    }
}

// Tick lines are the ones without a type.
bool ReplayHasTicks(const std::filesystem::path& replay) {
    // Read afresh on each call, because the arena is still writing the file while the caller
    // polls.
    std::istringstream lines(ReadFile(replay));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.rfind("{\"type\":", 0) != 0) {
            return true;
        }
    }
    return false;
}

struct Interrupt {
    // The signal sent to the arena; the test expects 128 plus this number as exit status.
    int signal;
    const char* host;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Interrupt. Without it a failing case would be shown as raw bytes.
void PrintTo(const Interrupt& interrupt, std::ostream* out) {
    *out << strsignal(interrupt.signal);
}

class InterruptedArena : public ::testing::TestWithParam<Interrupt> {};

// Starts a match that cannot end by itself in time (1000000 ticks of 20 ms are over five hours),
// waits until it is being played, notes the bots' process ids, and interrupts the arena.
// Afterwards the bots' process groups must be gone and the replay must be readable up to the point
// where it stopped.
TEST_P(InterruptedArena, LeavesNoBotProcessBehind) {
    const auto [signal, host] = GetParam();
    TempDirectory directory;
    ArenaProcess arena({"--bot", "tulip", "--bot", "tulip", "--bot", "idle", "--rounds", "1", "--max-ticks", "1000000",
                        "--tick-ms", "20", "--host", host, "--out", "out", "--no-watch"},
                       directory.Path(), kTulipEnvironment);
    // A first tick in the replay shows that the match is running. The deadline only ends the
    // polling; the assertion after the loop decides, and shows what the arena complained about.
    const auto deadline = Clock::now() + 30s;
    while (!ReplayHasTicks(directory.Path() / "out" / "replay.jsonl") && Clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(ReplayHasTicks(directory.Path() / "out" / "replay.jsonl")) << arena.Stderr();
    // Each bot runs under a keeper of its own.
    std::vector<pid_t> bots;
    // The ids must be gathered before the signal, as the process tree can no longer be walked once
    // the arena is gone.
    for (const pid_t keeper : ChildrenOf(arena.Pid())) {
        const std::vector<pid_t> kept = ChildrenOf(keeper);
        bots.insert(bots.end(), kept.begin(), kept.end());
    }
    // Three seats but two processes: idle is played without one.
    ASSERT_EQ(bots.size(), 2U);
    for (const pid_t bot : bots) {
        EXPECT_EQ(getpgid(bot), bot) << "each bot leads its own process group";
    }

    // Only the arena gets the signal, not the bots, so their end is the arena's doing. The status
    // is 130 for SIGINT (2) and 143 for SIGTERM (15).
    kill(arena.Pid(), signal);
    EXPECT_EQ(arena.Wait(30s), 128 + signal);
    EXPECT_NE(arena.Stderr().find("interrupted"), std::string::npos) << arena.Stderr();
    for (const pid_t bot : bots) {
        // A negative id addresses the whole process group, and signal 0 sends nothing but still
        // checks that it exists. ESRCH tells an empty group from one that may not be signalled.
        // This relies on each bot leading its own group, as checked above.
        EXPECT_NE(kill(-bot, 0), 0) << "process group " << bot << " still exists";
        EXPECT_EQ(errno, ESRCH);
    }
    // The replay holds every tick up to the interrupt, but no end.
    std::string check;
    EXPECT_EQ(CheckReplay(directory.Path() / "out" / "replay.jsonl", &check), 1);
    EXPECT_NE(check.find("trunc"), std::string::npos) << check;
    // ... and the page plays what there is.
    EXPECT_TRUE(std::filesystem::exists(directory.Path() / "out" / "replay.html"));
}

INSTANTIATE_TEST_SUITE_P(Arena, InterruptedArena,
                         ::testing::Values(Interrupt{SIGINT, "127.0.0.33"}, Interrupt{SIGTERM, "127.0.0.34"}),
                         [](const auto& info) { return info.param.signal == SIGINT ? "Sigint" : "Sigterm"; });

/// A bot written in shell: connects to 54321 on the host it is given, names
/// itself and reads until the arena closes the connection.
std::filesystem::path ShellBot(const std::filesystem::path& directory, const std::string& file, const std::string& name,
                               const std::string& delay) {
    // /dev/tcp is a feature of bash, so plain sh would not do here. The host arrives as the first
    // argument. The name is put between single quotes, so it must not contain one. The bot never
    // sends an action.
    return TestSupport::WriteExecutable(directory / file,
                                        "#!/bin/bash\n"
                                        "sleep " +
                                            delay +
                                            "\n"
                                            "exec 3<>/dev/tcp/$1/54321 || exit 1\n"
                                            "echo 'NAME " +
                                            name +
                                            "' >&3\n"
                                            "while read -r line <&3; do :; done\n");
}

// A seat must follow the order of the --bot arguments, not the order of connecting. late.sh sleeps
// half a second before it connects, so seats given out by arrival would put Early in players[0].
TEST(EndToEnd, SpawnedBotsTakeTheirOwnSeatsWhicheverConnectsFirst) {
    TempDirectory directory;
    // The second bot connects well before the first.
    ShellBot(directory.Path(), "late.sh", "Late", "0.5");
    ShellBot(directory.Path(), "early.sh", "Early", "0");
    ArenaProcess arena({"--bot", "exec:./late.sh", "--bot", "exec:./early.sh", "--rounds", "1", "--max-ticks", "3",
                        "--tick-ms", "20", "--host", "127.0.0.35", "--out", "out", "--no-watch"},
                       directory.Path());
    ASSERT_EQ(arena.Wait(), 0) << arena.Stdout() << arena.Stderr();
    const nlohmann::json results = nlohmann::json::parse(ReadFile(directory.Path() / "out" / "results.json"));
    EXPECT_EQ(results["players"][0]["name"], "Late");
    EXPECT_EQ(results["players"][0]["spec"], "exec:./late.sh");
    EXPECT_EQ(results["players"][1]["name"], "Early");
    EXPECT_TRUE(results["players"][0]["joined"]);
    EXPECT_TRUE(results["players"][1]["joined"]);
    // The bots' folders are numbered from 1, while the players array counts from 0.
    EXPECT_TRUE(std::filesystem::exists(directory.Path() / "out" / "bots" / "1-late.sh" / "stdout.txt"));
    EXPECT_TRUE(std::filesystem::exists(directory.Path() / "out" / "bots" / "2-early.sh" / "stdout.txt"));
    ExpectResultsAgreeWithReplay(directory.Path() / "out");
}

// The first bot exits with 3 without ever connecting. The match must start without it, leave it
// marked as not joined, and let idle win both rounds.
TEST(EndToEnd, ASpawnedBotThatDiesBeforeJoiningDoesNotHoldUpTheMatch) {
    TempDirectory directory;
    TestSupport::WriteExecutable(directory.Path() / "crash.sh", "#!/bin/sh\necho 'cannot play' >&2\nexit 3\n");
    // The join timeout of 60 is twice what the test waits below, so an arena that sat it out would
    // fail.
    ArenaProcess arena({"--bot", "exec:./crash.sh", "--bot", "idle", "--rounds", "2", "--max-ticks", "3", "--tick-ms",
                        "20", "--host", "127.0.0.36", "--join-timeout", "60", "--out", "out", "--no-watch"},
                       directory.Path());
    // Far less than the join timeout.
    ASSERT_EQ(arena.Wait(30s), 0) << arena.Stdout() << arena.Stderr();
    const nlohmann::json results = nlohmann::json::parse(ReadFile(directory.Path() / "out" / "results.json"));
    EXPECT_EQ(results["players"][0]["joined"], false);
    EXPECT_EQ(results["players"][1]["wins"], 2);
    // The whole file is compared: what the bot wrote to its standard error before dying is kept,
    // with the newline echo adds.
    EXPECT_EQ(ReadFile(directory.Path() / "out" / "bots" / "1-crash.sh" / "stderr.txt"), "cannot play\n");
    EXPECT_NE(arena.Stdout().find("not join"), std::string::npos) << arena.Stdout();
    ExpectResultsAgreeWithReplay(directory.Path() / "out");
}

}  // namespace
