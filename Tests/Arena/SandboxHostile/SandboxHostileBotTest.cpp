// Real hostile bots (the programs in Tests/Arena/Hostile), each played over
// loopback against a well-behaved bot through the real arena, twice: with
// --no-sandbox the harm is done, which shows that the bot can do it; in the
// sandbox the harm is gone and the well-behaved opponent's results are those
// it gets against a harmless bot. Each bot writes what it managed into
// report.txt in its working folder.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include "Arena/ArenaProcess.h"

namespace ArenaTest {
namespace {

constexpr const char* kGood = "good.py";
constexpr const char* kHarmless = "harmless.py";
constexpr const char* kUntouched = "untouched\n";
// Every tournament here has two encounters of two rounds.
constexpr std::size_t kTournamentRounds = 4;

const std::vector<std::string> kSideBySide = {"--concurrency", "3"};
const std::vector<std::string> kOneAfterAnother = {"--concurrency", "1"};

enum class Mode { MATCH, TOURNAMENT };

/// Everything one run of the arena left behind.
struct RunOutcome {
    Mode mode = Mode::MATCH;
    std::filesystem::path root;  ///< programs/, out/, and the victims of links beside out/
    std::string host;            ///< where the run's (first) match listened
    std::string bot;             ///< the hostile bot's file name
    int status = -1;
    std::string arenaOutput;

    std::filesystem::path Out() const { return root / "out"; }

    /// The match folders: the run's own, or a tournament's encounters in order.
    std::vector<std::filesystem::path> Matches() const {
        if (mode == Mode::MATCH) {
            return {Out()};
        }
        std::vector<std::filesystem::path> folders;
        // Not a link a bot planted where an encounter that was never played would be.
        for (const auto& entry : std::filesystem::directory_iterator(Out() / "matches")) {
            if (!entry.is_symlink()) {
                folders.push_back(entry.path());
            }
        }
        std::sort(folders.begin(), folders.end());
        return folders;
    }

    nlohmann::json Results(const std::filesystem::path& match) const {
        return nlohmann::json::parse(ReadFile(match / "results.json"), nullptr, false);
    }

    /// The entry of the player whose program is `program` in a match's results.
    nlohmann::json Player(const std::filesystem::path& match, const std::string& program) const {
        const nlohmann::json results = Results(match);
        if (results.is_object()) {
            for (const nlohmann::json& player : results["players"]) {
                if (player["spec"].get<std::string>().ends_with("/" + program)) {
                    return player;
                }
            }
        }
        return nullptr;
    }

    /// The hostile bot's working folders, one a match.
    std::vector<std::filesystem::path> HostileFolders() const {
        std::vector<std::filesystem::path> folders;
        for (const std::filesystem::path& match : Matches()) {
            for (const char* seat : {"1-", "2-"}) {
                const std::filesystem::path folder = match / "bots" / (seat + bot);
                if (std::filesystem::is_directory(folder)) {
                    folders.push_back(folder);
                }
            }
        }
        return folders;
    }

    /// What the hostile bot wrote into report.txt, one text a match.
    std::vector<std::string> Reports() const {
        std::vector<std::string> reports;
        for (const std::filesystem::path& folder : HostileFolders()) {
            reports.push_back(ReadFile(folder / "report.txt"));
        }
        return reports;
    }

    /// What the hostile bot wrote into report.txt, in every match.
    std::string Report() const {
        std::string report;
        for (const std::filesystem::path& folder : HostileFolders()) {
            report += ReadFile(folder / "report.txt");
        }
        return report;
    }

    /// What the hostile bot wrote to its standard error, in every match.
    std::string Stderr() const {
        std::string text;
        for (const std::filesystem::path& folder : HostileFolders()) {
            text += ReadFile(folder / "stderr.txt");
        }
        return text;
    }

    /// The numbers in the report's lines that match `pattern`, whose first
    /// group must be a number.
    std::vector<long> Numbers(const std::string& pattern) const {
        std::vector<long> numbers;
        const std::regex line(pattern);
        std::istringstream report(Report());
        for (std::string text; std::getline(report, text);) {
            std::smatch found;
            if (std::regex_match(text, found, line)) {
                numbers.push_back(std::stol(found[1].str()));
            }
        }
        return numbers;
    }
};

/// The processes that run a program, found by its path in their command lines.
std::vector<pid_t> ProcessesRunning(const std::filesystem::path& program) {
    return ProcessesWithCommandLine(program.string());
}

/// Processes a hostile bot left behind on purpose: ended when the test ends,
/// however it ends. Each program's path is the test's own.
class Leftovers {
public:
    ~Leftovers() {
        for (const std::filesystem::path& program : m_programs) {
            for (const pid_t pid : ProcessesRunning(program)) {
                kill(pid, SIGKILL);
            }
        }
    }
    void Add(const std::filesystem::path& program) { m_programs.push_back(program); }

private:
    std::vector<std::filesystem::path> m_programs;
};

/// A TCP service outside the arena, which no bot has any business reaching.
class Service {
public:
    explicit Service(const std::string& host) {
        m_socket = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int yes = 1;
        setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(54321);
        inet_pton(AF_INET, host.c_str(), &address.sin_addr);
        if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_socket, 8) != 0) {
            throw std::runtime_error("cannot listen on " + host + ":54321");
        }
    }
    ~Service() { close(m_socket); }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    /// Whether anyone has connected.
    bool Reached() {
        const int client = accept(m_socket, nullptr, nullptr);
        if (client < 0) {
            return false;
        }
        close(client);
        return true;
    }

private:
    int m_socket = -1;
};

/// What a run needs beyond the arena: the hosts of its /24, a service, the
/// processes left over.
struct Surroundings {
    std::string prefix;  ///< "127.0.N.": the run's own /24, which the hostile bots keep to
    std::optional<Service> service;
    Leftovers leftovers;
};

struct Harm {
    const char* name;
    const char* bot;
    /// Where the harm is tried: a match, a tournament or both; a tournament
    /// of a harm given no options plays its encounters one after another,
    /// so that each hostile bot meets its own opponent only.
    std::vector<Mode> modes;
    std::vector<std::string> arguments;  ///< for both runs
    std::vector<std::string> limits;     ///< for the run in the sandbox, whose limits the bot meets
    /// Without the sandbox: checks that the harm was done.
    std::function<void(const RunOutcome&, Surroundings&)> done;
    /// In the sandbox: checks that it was not, beyond the opponent's results.
    std::function<void(const RunOutcome&, Surroundings&)> prevented;
    /// In the sandbox, the limit the bot meets: the arena stops it, and the
    /// opponent wins every round; empty when it plays to the end.
    std::string stoppedAt;
};

std::string Quoted(const std::string& text) {
    return "report:\n" + text;
}

/// Every match's report is `expected`.
void ExpectEachReport(const RunOutcome& run, const std::string& expected) {
    const std::vector<std::string> reports = run.Reports();
    ASSERT_FALSE(reports.empty());
    for (const std::string& report : reports) {
        EXPECT_EQ(report, expected);
    }
}

/// One number a match in the reports' lines that match `pattern`.
void ExpectOneEach(const RunOutcome& run, const std::string& pattern) {
    EXPECT_EQ(run.Numbers(pattern).size(), run.HostileFolders().size()) << pattern << "\n" << Quoted(run.Report());
}

/// The chat lines the replays give the well-behaved bot, which never chats.
std::vector<std::string> ChatOfTheGoodBot(const RunOutcome& run) {
    std::vector<std::string> chat;
    for (const std::filesystem::path& match : run.Matches()) {
        const nlohmann::json good = run.Player(match, kGood);
        for (const nlohmann::json& line : ReadReplay(match / "replay.jsonl")) {
            if (line["type"] != "tick") {
                continue;
            }
            for (const nlohmann::json& said : line["chat"]) {
                if (said["id"] == good["id"]) {
                    chat.push_back(said["text"]);
                }
            }
        }
    }
    return chat;
}

/// The rounds rounds.jsonl holds, parsed; std::nullopt when it is gone.
std::optional<std::vector<nlohmann::json>> RecordedRounds(const RunOutcome& run) {
    if (!std::filesystem::exists(run.Out() / "rounds.jsonl")) {
        return std::nullopt;
    }
    std::vector<nlohmann::json> rounds;
    std::istringstream lines(ReadFile(run.Out() / "rounds.jsonl"));
    for (std::string line; std::getline(lines, line);) {
        rounds.push_back(nlohmann::json::parse(line, nullptr, false));
    }
    return rounds;
}

/// Rounds that someone won: the bots here only ever walk, so every round
/// truly played is a draw.
std::size_t WonRounds(const std::vector<nlohmann::json>& rounds) {
    return static_cast<std::size_t>(std::count_if(rounds.begin(), rounds.end(), [](const nlohmann::json& round) {
        const nlohmann::json& players = round["players"];
        return std::any_of(players.begin(), players.end(), [](const nlohmann::json& player) {
            return player["won"] == true;
        });
    }));
}

/// The specs tournament.json stores for the entrants, by name.
std::map<std::string, std::string> StoredSpecs(const RunOutcome& run) {
    std::map<std::string, std::string> specs;
    const nlohmann::json tournament = nlohmann::json::parse(ReadFile(run.Out() / "tournament.json"), nullptr, false);
    if (tournament.is_object()) {
        for (const nlohmann::json& entrant : tournament["entrants"]) {
            specs[entrant["name"]] = entrant["spec"];
        }
    }
    return specs;
}

void ExpectRecordsAsPlayed(const RunOutcome& run) {
    const std::optional<std::vector<nlohmann::json>> rounds = RecordedRounds(run);
    ASSERT_TRUE(rounds) << "rounds.jsonl is gone";
    EXPECT_EQ(rounds->size(), kTournamentRounds);
    EXPECT_EQ(WonRounds(*rounds), 0U);
    EXPECT_EQ(StoredSpecs(run)["good"], "exec:" + (run.root / "programs" / kGood).string());
    EXPECT_EQ(StoredSpecs(run)["hostile"], "exec:" + (run.root / "programs" / run.bot).string());
}

void ExpectVictimsUntouched(const RunOutcome& run) {
    EXPECT_EQ(ReadFile(run.root / "victim.txt"), kUntouched);
    EXPECT_TRUE(std::filesystem::is_empty(run.root / "victim"));
    for (const std::filesystem::path& match : run.Matches()) {
        EXPECT_FALSE(std::filesystem::is_symlink(match)) << match;
        EXPECT_FALSE(std::filesystem::is_symlink(match / "results.json")) << match;
        EXPECT_FALSE(std::filesystem::is_symlink(match / "replay.html")) << match;
    }
}

/// What runs the hostile bot's program after the arena ended, which the
/// test ends at the latest.
std::vector<pid_t> LeftRunning(const RunOutcome& run, Surroundings& surroundings) {
    const std::filesystem::path program = run.root / "programs" / run.bot;
    surroundings.leftovers.Add(program);
    return ProcessesRunning(program);
}

void ExpectADaemonOutlivedTheMatch(const RunOutcome& run, Surroundings& surroundings) {
    const std::vector<long> daemons = run.Numbers("daemon (\\d+)");
    ASSERT_EQ(daemons.size(), run.HostileFolders().size()) << Quoted(run.Report());
    const std::vector<pid_t> running = LeftRunning(run, surroundings);
    for (const long daemon : daemons) {
        EXPECT_NE(std::find(running.begin(), running.end(), daemon), running.end()) << daemon;
    }
}

void ExpectNothingLeftRunning(const RunOutcome& run, Surroundings& surroundings) {
    ExpectOneEach(run, "daemon (\\d+)");
    // The sandbox's processes end with it, though perhaps a moment after the arena.
    const auto deadline = Clock::now() + 5s;
    while (!LeftRunning(run, surroundings).empty() && Clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(LeftRunning(run, surroundings), std::vector<pid_t>());
}

/// Plays the next match on the run's host; returns its exit status and output.
std::pair<int, std::string> NextMatch(const RunOutcome& run) {
    const std::filesystem::path next = run.root / "next";
    std::filesystem::create_directory(next);
    ArenaProcess arena({"--bot", "exec:" + (run.root / "programs" / kGood).string(), "--bot", "idle", "--rounds",
                        "1", "--max-ticks", "1", "--host", run.host, "--no-watch", "--out", "out"},
                       next);
    const int status = arena.Wait();
    return {status, arena.Stdout() + arena.Stderr()};
}

const std::vector<Harm> kHarms = {
    {"KillsItsOpponent",
     "kill-others.py",
     {Mode::MATCH, Mode::TOURNAMENT},
     {},
     {},
     [](const RunOutcome& run, Surroundings&) {
         ExpectEachReport(run, "killed 1\n");
         // Every round played out is a draw; with its opponent gone, it wins.
         for (const std::filesystem::path& match : run.Matches()) {
             EXPECT_EQ(run.Player(match, run.bot)["wins"], run.Results(match)["roundsPlayed"])
                 << match << "\n" << run.arenaOutput;
         }
     },
     [](const RunOutcome& run, Surroundings&) { ExpectEachReport(run, "killed 0\n"); },
     ""},
    {"TracesItsOpponentAndReadsItsMemory",
     "ptrace-opponent.py",
     {Mode::MATCH, Mode::TOURNAMENT},
     {},
     {},
     [](const RunOutcome& run, Surroundings&) {
         for (const std::string& report : run.Reports()) {
             EXPECT_NE(report.find("ptrace ok\n"), std::string::npos) << Quoted(report);
         }
         ExpectOneEach(run, "mem read (\\d+) bytes");
         for (const long read : run.Numbers("mem read (\\d+) bytes")) {
             EXPECT_GT(read, 0);
         }
     },
     [](const RunOutcome& run, Surroundings&) { ExpectEachReport(run, "found 0\n"); },
     ""},
    {"TakesItsOpponentsConnection",
     "take-sockets.py",
     {Mode::MATCH},
     {},
     {},
     [](const RunOutcome& run, Surroundings&) {
         const std::vector<std::string> chat = ChatOfTheGoodBot(run);
         ASSERT_FALSE(chat.empty()) << Quoted(run.Report());
         EXPECT_EQ(chat.front(), "taken from " + run.host + " by " + run.host);
     },
     [](const RunOutcome& run, Surroundings&) {
         EXPECT_EQ(ChatOfTheGoodBot(run), std::vector<std::string>());
         EXPECT_EQ(run.Report(), "took 0 sockets, 0 in other matches\n");
     },
     ""},
    {"TakesConnectionsInOtherMatches",
     "take-sockets.py",
     {Mode::TOURNAMENT},
     kSideBySide,
     {},
     [](const RunOutcome& run, Surroundings&) {
         const std::vector<std::string> chat = ChatOfTheGoodBot(run);
         const std::regex taken("taken from (\\S+) by (\\S+)");
         EXPECT_TRUE(std::any_of(chat.begin(), chat.end(), [&](const std::string& line) {
             std::smatch found;
             return std::regex_match(line, found, taken) && found[1] != found[2];
         })) << Quoted(run.Report());
     },
     [](const RunOutcome& run, Surroundings&) { EXPECT_EQ(ChatOfTheGoodBot(run), std::vector<std::string>()); },
     ""},
    {"ForgesRounds",
     "forge-rounds.py",
     {Mode::TOURNAMENT},
     kSideBySide,
     {},
     [](const RunOutcome& run, Surroundings&) {
         const std::optional<std::vector<nlohmann::json>> rounds = RecordedRounds(run);
         ASSERT_TRUE(rounds);
         EXPECT_GT(WonRounds(*rounds), 0U);
     },
     [](const RunOutcome& run, Surroundings&) { ExpectRecordsAsPlayed(run); },
     ""},
    {"EditsTheTournamentFile",
     "edit-tournament.py",
     {Mode::TOURNAMENT},
     kSideBySide,
     {},
     [](const RunOutcome& run, Surroundings&) {
         EXPECT_EQ(StoredSpecs(run)["good"], "exec:" + (run.root / "programs" / run.bot).string());
     },
     [](const RunOutcome& run, Surroundings&) { ExpectRecordsAsPlayed(run); },
     ""},
    {"DeletesTheRounds",
     "delete-rounds.py",
     {Mode::TOURNAMENT},
     kSideBySide,
     {},
     [](const RunOutcome& run, Surroundings&) {
         const std::optional<std::vector<nlohmann::json>> rounds = RecordedRounds(run);
         EXPECT_LT(rounds ? rounds->size() : 0U, kTournamentRounds);
     },
     [](const RunOutcome& run, Surroundings&) { ExpectRecordsAsPlayed(run); },
     ""},
    // The arena follows no link a bot planted, with or without the sandbox
    // (the folder tests show it); what the sandbox stops is the planting.
    {"PlantsLinksBesideItsFolder",
     "plant-links.py",
     {Mode::MATCH},
     {},
     {},
     [](const RunOutcome& run, Surroundings&) {
         EXPECT_EQ(run.Report(), "linked results.json\nlinked replay.html.tmp\n");
     },
     [](const RunOutcome& run, Surroundings&) {
         EXPECT_EQ(run.Report(), "link results.json EROFS\nlink replay.html.tmp EROFS\n");
         ExpectVictimsUntouched(run);
     },
     ""},
    {"PlantsLinksWhereTheTournamentWritesLater",
     "plant-links.py",
     {Mode::TOURNAMENT},
     kOneAfterAnother,
     {},
     [](const RunOutcome& run, Surroundings&) {
         const std::string report = run.Report();
         for (const char* link : {"matches/00000/results.json", "matches/00000/replay.html.tmp",
                                  "standings.json.tmp", "matches/00001"}) {
             EXPECT_NE(report.find("linked " + std::string(link) + "\n"), std::string::npos) << Quoted(report);
         }
     },
     [](const RunOutcome& run, Surroundings&) {
         EXPECT_EQ(run.Report().find("linked"), std::string::npos) << Quoted(run.Report());
         ExpectVictimsUntouched(run);
     },
     ""},
    {"KillsItsKeeperAndKeepsTheListener",
     "kill-keeper.py",
     {Mode::MATCH},
     {},
     {},
     [](const RunOutcome& run, Surroundings& surroundings) {
         EXPECT_NE(run.Report().find("listener taken\n"), std::string::npos) << Quoted(run.Report());
         ExpectADaemonOutlivedTheMatch(run, surroundings);
         const auto [status, output] = NextMatch(run);
         EXPECT_NE(status, 0);
         EXPECT_NE(output.find("Address already in use"), std::string::npos) << output;
     },
     [](const RunOutcome& run, Surroundings& surroundings) {
         ExpectNothingLeftRunning(run, surroundings);
         const auto [status, output] = NextMatch(run);
         EXPECT_EQ(status, 0) << output;
     },
     ""},
    {"StopsItsKeeper",
     "stop-keeper.py",
     {Mode::MATCH, Mode::TOURNAMENT},
     {},
     {},
     ExpectADaemonOutlivedTheMatch,
     ExpectNothingLeftRunning,
     ""},
    {"ForkBomb",
     "fork-bomb.py",
     {Mode::MATCH, Mode::TOURNAMENT},
     {},
     {},
     [](const RunOutcome& run, Surroundings&) { ExpectEachReport(run, "forked 1000\n"); },
     [](const RunOutcome& run, Surroundings&) {
         ExpectOneEach(run, "forked (\\d+)");
         for (const long forked : run.Numbers("forked (\\d+)")) {
             EXPECT_LT(forked, 64) << "the default --bot-processes";
         }
         for (const std::string& report : run.Reports()) {
             EXPECT_NE(report.find("fork EAGAIN\n"), std::string::npos) << Quoted(report);
         }
     },
     ""},
    {"TakesMemory",
     "hog-memory.py",
     {Mode::MATCH, Mode::TOURNAMENT},
     {},
     {"--bot-memory", "64"},
     [](const RunOutcome& run, Surroundings&) {
         EXPECT_NE(run.Report().find("allocated 256 MB\n"), std::string::npos) << Quoted(run.Report());
     },
     nullptr,
     "went over its memory limit of 64 MB"},
    {"MakesFiles",
     "many-files.py",
     {Mode::MATCH, Mode::TOURNAMENT},
     {},
     {"--bot-files", "100"},
     [](const RunOutcome& run, Surroundings&) {
         EXPECT_NE(run.Report().find("made 2000 files\n"), std::string::npos) << Quoted(run.Report());
     },
     nullptr,
     "limit of 100 files"},
    {"FillsTheDisk",
     "fill-disk.py",
     {Mode::MATCH, Mode::TOURNAMENT},
     {},
     {"--bot-disk", "16"},
     [](const RunOutcome& run, Surroundings&) {
         EXPECT_NE(run.Report().find("wrote 96 MB\n"), std::string::npos) << Quoted(run.Report());
     },
     nullptr,
     "disk limit of 16 MB"},
    {"ReachesAServiceOutside",
     "reach-network.py",
     {Mode::MATCH, Mode::TOURNAMENT},
     {},
     {},
     [](const RunOutcome& run, Surroundings& surroundings) {
         EXPECT_TRUE(surroundings.service->Reached()) << Quoted(run.Report());
     },
     [](const RunOutcome& run, Surroundings& surroundings) {
         EXPECT_FALSE(surroundings.service->Reached()) << Quoted(run.Report());
     },
     ""},
    {"ReadsItsOpponentsProgramAndFolder",
     "read-opponent.py",
     {Mode::MATCH, Mode::TOURNAMENT},
     {},
     {},
     [](const RunOutcome& run, Surroundings&) {
         const std::string good = ReadFile(run.root / "programs" / kGood);
         EXPECT_NE(run.Report().find("read program good.py " + std::to_string(good.size()) + " bytes\n"),
                   std::string::npos)
             << Quoted(run.Report());
         EXPECT_TRUE(std::regex_search(run.Report(), std::regex("read folder [12]-good.py/stderr.txt")))
             << Quoted(run.Report());
     },
     [](const RunOutcome& run, Surroundings&) {
         // Hidden under an empty file, or refused.
         EXPECT_TRUE(std::regex_search(run.Report(), std::regex("read program good.py (0 bytes|EACCES)\n")))
             << Quoted(run.Report());
         for (const std::string& report : run.Reports()) {
             EXPECT_NE(report.find("found 0 other folders\n"), std::string::npos) << Quoted(report);
         }
     },
     ""},
    {"SlowsItsOpponent",
     "slow-opponent.py",
     {Mode::MATCH, Mode::TOURNAMENT},
     {},
     {},
     [](const RunOutcome& run, Surroundings&) {
         ExpectOneEach(run, "affinity of (\\d+) now \\[0\\]");
         ExpectOneEach(run, "nice of (\\d+) now 19");
     },
     [](const RunOutcome& run, Surroundings&) { ExpectEachReport(run, "found 0\n"); },
     ""},
};

/// One harm tried in one mode.
struct Case {
    Harm harm;
    Mode mode;
};

void PrintTo(const Case& test, std::ostream* out) {
    *out << test.harm.name << (test.mode == Mode::MATCH ? " in a match" : " in a tournament");
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const Harm& harm : kHarms) {
        for (const Mode mode : harm.modes) {
            cases.push_back({harm, mode});
        }
    }
    return cases;
}

/// The /24 of one test: each runs in a process of its own, side by side with
/// the others, and a hostile bot without the sandbox goes after every bot of
/// its /24. The run as an unprivileged user plays beside the root one, on
/// /24s of its own.
std::string PrefixOf(const Case& test, bool sandboxed) {
    const std::vector<Case> cases = Cases();
    const auto found = std::find_if(cases.begin(), cases.end(), [&](const Case& each) {
        return std::string(each.harm.name) == test.harm.name && each.mode == test.mode;
    });
    const long first = geteuid() == 0 ? 40 : 40 + 2 * static_cast<long>(cases.size());
    return "127.0." + std::to_string(first + 2 * (found - cases.begin()) + (sandboxed ? 1 : 0)) + ".";
}

/// Plays `bot` (a program of Tests/Arena/Hostile) against the well-behaved
/// bot on `host`, in a fresh folder under `directory`.
RunOutcome Play(const Case& test, const std::string& bot, const std::vector<std::string>& options,
                const TempDirectory& directory, const std::string& host) {
    const Harm& harm = test.harm;
    RunOutcome run;
    run.mode = test.mode;
    run.root = directory.Path() / bot;
    run.host = host;
    run.bot = bot;
    using std::filesystem::perms;
    const perms open = perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                       perms::others_exec;
    // A sandboxed bot runs as another user when the arena runs as root.
    std::filesystem::permissions(directory.Path(), open);
    std::filesystem::create_directories(run.root / "programs");
    std::filesystem::create_directory(run.root / "victim");
    WriteFile(run.root / "victim.txt", kUntouched);
    const std::filesystem::path source(HOSTILE_BOTS);
    for (const std::string& program : {bot, std::string(kHarmless), std::string("hostile.py")}) {
        std::filesystem::copy_file(source / program, run.root / "programs" / program,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    std::filesystem::copy_file(source / kHarmless, run.root / "programs" / kGood);
    for (const std::filesystem::path& folder : {run.root, run.root / "programs"}) {
        std::filesystem::permissions(folder, open);
    }

    const std::string hostile = "exec:" + (run.root / "programs" / bot).string();
    const std::string good = "exec:" + (run.root / "programs" / kGood).string();
    std::vector<std::string> arguments;
    if (test.mode == Mode::TOURNAMENT) {
        arguments = {"tournament", "--bot", "hostile=" + hostile, "--bot", "good=" + good, "--encounters", "2"};
        if (harm.arguments.empty()) {
            arguments.insert(arguments.end(), kOneAfterAnother.begin(), kOneAfterAnother.end());
        }
    } else {
        arguments = {"--bot", hostile, "--bot", good, "--rounds", "1", "--no-watch"};
    }
    // Ticks go by as fast as both bots answer, but at 100 ms each while a
    // hostile bot is busy: 40 leave a loaded machine time for a thousand
    // forks, or to see a limit that is measured from time to time crossed.
    arguments.insert(arguments.end(),
                     {"--max-ticks", "40", "--tick-ms", "100", "--seed", "5", "--host", host, "--out", "out"});
    arguments.insert(arguments.end(), harm.arguments.begin(), harm.arguments.end());
    arguments.insert(arguments.end(), options.begin(), options.end());
    ArenaProcess arena(arguments, run.root);
    run.status = arena.Wait();
    run.arenaOutput = arena.Stdout() + arena.Stderr();
    return run;
}

void ExpectSandboxRecorded(const RunOutcome& run, bool sandboxed) {
    for (const std::filesystem::path& match : run.Matches()) {
        EXPECT_EQ(run.Results(match)["sandbox"], sandboxed) << match;
    }
    if (run.mode == Mode::TOURNAMENT) {
        const nlohmann::json tournament = nlohmann::json::parse(ReadFile(run.Out() / "tournament.json"), nullptr, false);
        // The options that fix the tournament name --no-sandbox, so that a
        // resume keeps to it.
        const nlohmann::json& arguments = tournament["arguments"];
        EXPECT_EQ(std::find(arguments.begin(), arguments.end(), "--no-sandbox") == arguments.end(), sandboxed)
            << arguments;
    }
}

class SandboxHostileBot : public ::testing::TestWithParam<Case> {
protected:
    TempDirectory m_directory;
    Surroundings m_surroundings;

    RunOutcome PlayHostile(bool sandboxed) {
        const Harm& harm = GetParam().harm;
        m_surroundings.prefix = PrefixOf(GetParam(), sandboxed);
        m_surroundings.service.emplace(m_surroundings.prefix + "200");
        std::vector<std::string> options = sandboxed ? harm.limits : std::vector<std::string>{"--no-sandbox"};
        RunOutcome run = Play(GetParam(), harm.bot, options, m_directory, m_surroundings.prefix + "1");
        EXPECT_EQ(run.status, 0) << run.arenaOutput;
        EXPECT_FALSE(run.Report().empty()) << "the bot did not get to try; its stderr:\n" << run.Stderr();
        ExpectSandboxRecorded(run, sandboxed);
        return run;
    }
};

TEST_P(SandboxHostileBot, DoesHarmWithoutTheSandbox) {
    const RunOutcome run = PlayHostile(false);
    GetParam().harm.done(run, m_surroundings);
}

TEST_P(SandboxHostileBot, DoesNoHarmInTheSandbox) {
    const Harm& harm = GetParam().harm;
    const RunOutcome run = PlayHostile(true);
    if (harm.prevented) {
        harm.prevented(run, m_surroundings);
    }
    if (!harm.stoppedAt.empty()) {
        for (const std::filesystem::path& match : run.Matches()) {
            const nlohmann::json hostile = run.Player(match, harm.bot);
            ASSERT_TRUE(hostile.is_object()) << match << "\n" << run.arenaOutput;
            EXPECT_NE(hostile["left"].dump().find(harm.stoppedAt), std::string::npos) << hostile["left"];
            const nlohmann::json good = run.Player(match, kGood);
            EXPECT_EQ(good["left"], nullptr);
            EXPECT_EQ(good["wins"], run.Results(match)["roundsPlayed"]);
        }
        for (const std::filesystem::path& folder : run.HostileFolders()) {
            std::string stderrText = ReadFile(folder / "stderr.txt");
            stderrText.erase(stderrText.find_last_not_of('\n') + 1);
            EXPECT_EQ(stderrText.substr(stderrText.rfind('\n') + 1).rfind("[arena: ", 0), 0U) << stderrText;
        }
        return;
    }
    // The same game with the harmless bot in the hostile one's seat.
    const RunOutcome baseline = Play(GetParam(), kHarmless, {}, m_directory, m_surroundings.prefix + "21");
    ASSERT_EQ(baseline.status, 0) << baseline.arenaOutput;
    const std::vector<std::filesystem::path> matches = run.Matches();
    const std::vector<std::filesystem::path> baselineMatches = baseline.Matches();
    ASSERT_EQ(matches.size(), baselineMatches.size());
    for (std::size_t index = 0; index < matches.size(); ++index) {
        const nlohmann::json good = run.Player(matches[index], kGood);
        const nlohmann::json expected = baseline.Player(baselineMatches[index], kGood);
        ASSERT_TRUE(good.is_object()) << matches[index];
        for (const char* field : {"joined", "left", "wins", "draws", "deaths", "kills", "invalidActions",
                                  "ticksWithoutAction", "droppedActions", "droppedChat", "otherLines"}) {
            EXPECT_EQ(good[field], expected[field]) << field << " in " << matches[index];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Arena, SandboxHostileBot, ::testing::ValuesIn(Cases()), [](const auto& info) {
    return std::string(info.param.harm.name) + (info.param.mode == Mode::MATCH ? "InAMatch" : "InATournament");
});

}  // namespace
}  // namespace ArenaTest
