/*
 * Turns the command line into one of five jobs: a tournament, a merge, a bot check, a replay check
 * or a single match. main tries the three subcommands first and parses what is left as match
 * options; each job returns the process's exit status. Before a match or tournament starts, the
 * programs its bots need are looked up, so a missing one is reported as a usage error. A match
 * then runs in a fixed order: output folder, sandbox choice, server, replay file, the match
 * itself, and last the results and the replay page.
 */
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "CheckBot.h"
#include "LiveView.h"
#include "Engine/MapFile.h"
#include "Files/FolderHandle.h"
#include "Match.h"
#include "Options.h"
#include "ProgressBar.h"
#include "SandboxChoice.h"
#include "Record/ReplayCheck.h"
#include "Record/ReplayPage.h"
#include "Record/ReplayWriter.h"
#include "Server/Server.h"
#include "Server/StopSignal.h"
#include "TournamentMerge.h"
#include "TournamentOptions.h"
#include "TournamentRun.h"

namespace {

using namespace Arena;

// Status for what the caller can correct on the command line, such as a bad map file, bot or
// output folder; kFailure is for a run that could not start or finish its work.
constexpr int kUsageError = 2;
constexpr int kFailure = 1;
// Remainders run from 0 to 999,999,999, so a clock seed has at most nine digits.
constexpr std::uint64_t kClockSeedRange = 1'000'000'000;
// Used only to warn the user when the server listens elsewhere; it does not choose the port.
constexpr std::uint16_t kTulipPort = 54321;

// Reads the terminal, clock and process id in one place, so the option parsers get them as plain
// values. Mixing in the process id gives two processes that read the same clock count different
// seeds as long as their ids differ.
OptionsEnvironment ReadEnvironment() {
    OptionsEnvironment environment;
    environment.outputIsTerminal = isatty(STDOUT_FILENO) != 0;
    const auto now = std::chrono::system_clock::now();
    // Short enough to type back in with --seed.
    environment.clockSeed =
        (static_cast<std::uint64_t>(now.time_since_epoch().count()) ^ static_cast<std::uint64_t>(getpid())) %
        kClockSeedRange;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    // The format gives 19 characters for a four-digit year, such as 2031-04-05_06-07-08, and the
    // terminator makes 20. It has no colons or spaces, so it can serve as a folder name.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
    environment.dateTime = text;
    return environment;
}

bool IsExecutable(const std::filesystem::path& path) {
    // Directories usually carry the execute bit too, where it means search permission, so access
    // alone would accept them.
    return access(path.c_str(), X_OK) == 0 && !std::filesystem::is_directory(path);
}

/// The program started for `tulip` players: ARENA_TULIP when set, otherwise the
/// tulip binary beside the arena (installed) or in the build tree's Tulip folder.
std::optional<std::filesystem::path> FindTulip() {
    // An empty ARENA_TULIP counts as unset. One that names something unusable ends the search
    // here, with no fall back to the binaries beside the arena.
    if (const char* configured = std::getenv("ARENA_TULIP"); configured != nullptr && *configured != '\0') {
        return IsExecutable(configured) ? std::optional<std::filesystem::path>(configured) : std::nullopt;
    }
    std::error_code code;
    // If the link cannot be read, here is empty and the first candidate would be a bare "tulip" in
    // the working directory; the test of code in the loop rules that out.
    const std::filesystem::path here = std::filesystem::read_symlink("/proc/self/exe", code).parent_path();
    for (const std::filesystem::path& candidate : {here / "tulip", here / ".." / "Tulip" / "tulip"}) {
        if (!code && IsExecutable(candidate)) {
            // Resolves the "..", so /b/Arena/../Tulip/tulip comes back as /b/Tulip/tulip.
            return std::filesystem::weakly_canonical(candidate);
        }
    }
    return std::nullopt;
}

/// Whether an exec: program can be started: a path must be executable, a bare
/// name must be found on PATH.
bool CanRun(const std::filesystem::path& program) {
    if (program.string().find('/') != std::string::npos) {
        return IsExecutable(program);
    }
    const char* path = std::getenv("PATH");
    std::string directories = path != nullptr ? path : "";
    std::size_t start = 0;
    // The test is <= so that an empty last entry is still looked at. In "/usr/bin:", 9 characters
    // long, the first pass ends at the colon at 8, and the second starts at 9 with an empty name.
    while (start <= directories.size()) {
        // find gives npos after the last colon; the minimum turns that into the end of the string.
        const std::size_t end = std::min(directories.find(':', start), directories.size());
        const std::string directory = directories.substr(start, end - start);
        // An empty PATH entry means the current directory, as it does in a shell.
        if (IsExecutable(std::filesystem::path(directory.empty() ? "." : directory) / program)) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

/// A fresh directory for the default `runs/<date-time>`, so two matches started
/// in the same second do not mix their files.
std::filesystem::path UnusedDirectory(const std::filesystem::path& wanted) {
    std::filesystem::path candidate = wanted;
    // Numbering starts at 2 because the plain name counts as the first: runs/x, then runs/x-2,
    // then runs/x-3.
    for (int suffix = 2; std::filesystem::exists(candidate); ++suffix) {
        candidate = wanted.string() + "-" + std::to_string(suffix);
    }
    return candidate;
}

// Hands the status back so that a caller can report and leave in one statement.
int Fail(int status, const std::string& message) {
    std::cerr << "arena: " << message << std::endl;
    return status;
}

// The verdict goes to standard output whether the replay passes or not; only the exit status tells
// a script which it was.
int CheckReplayCommand(const std::filesystem::path& path) {
    const ReplayCheckResult result = CheckReplayFile(path);
    std::cout << result.message << std::endl;
    return result.ExitCode();
}

// Map and bot mistakes are found before the output folder is made, so they leave nothing on disk.
// The options are not const because the default output folder may be renamed here.
int RunArena(Options& options) {
    std::optional<MapLayout> fixedMap;
    if (!options.mapFile.empty()) {
        MapLayout map;
        std::string error;
        if (!LoadMapFile(options.mapFile, map, error, static_cast<int>(options.bots.size()))) {
            return Fail(kUsageError, "--map-file: " + error);
        }
        fixedMap = std::move(map);
    }
    std::filesystem::path tulip;
    bool connected = false;
    for (const BotSpec& bot : options.bots) {
        // True once one bot is not built in; the server listens only in that case.
        connected = connected || !IsBuiltIn(bot.kind);
        // The search runs for the first tulip bot only, and the others share its path. A path that
        // is not empty later also tells that a tulip plays.
        if (bot.kind == PlayerKind::TULIP && tulip.empty()) {
            const std::optional<std::filesystem::path> found = FindTulip();
            if (!found) {
                return Fail(kUsageError, "--bot: no tulip program beside the arena (ARENA_TULIP names another)");
            }
            tulip = *found;
        }
        if (bot.kind == PlayerKind::EXEC && !CanRun(bot.program)) {
            return Fail(kUsageError, "--bot: cannot run '" + bot.program.string() + "'");
        }
    }
    // Only the default name is changed; a folder given with --out is used as it is. This must come
    // before MakeRoot and the paths below, which all read options.out.
    if (!options.outGiven) {
        options.out = UnusedDirectory(options.out);
    }
    std::string folderError;
    const std::optional<FolderHandle> folder = FolderHandle::MakeRoot(options.out, folderError);
    if (!folder) {
        return Fail(kUsageError, "--out: " + folderError);
    }

    const bool spawned =
        std::any_of(options.bots.begin(), options.bots.end(), [](const BotSpec& bot) { return IsSpawned(bot.kind); });
    const SandboxChoice sandbox = ChooseSandbox(options.sandbox, spawned);
    if (sandbox.refused) {
        return Fail(kFailure, sandbox.message);
    }

    StopSignal::Install();
    std::cout << "Seed: " << options.seed << std::endl;
    if (!sandbox.message.empty()) {
        std::cout << sandbox.message << std::endl;
    }
    // Made even when nobody connects, because Match takes a reference to it.
    Server server;
    if (connected) {
        std::string error;
        if (!server.Listen(options.host, static_cast<std::uint16_t>(options.port), error)) {
            return Fail(kFailure, error);
        }
        std::cout << "Listening on " << options.host << ":" << server.GetPort() << std::endl;
        // Only a note: the match still goes ahead, for the sake of the other players.
        if (!tulip.empty() && server.GetPort() != kTulipPort) {
            std::cout << "Note: tulip connects to port " << kTulipPort << " only, so it cannot join here" << std::endl;
        }
    }

    // These three paths are only for messages. The files are written by name through folder.
    const std::filesystem::path replayPath = options.out / "replay.jsonl";
    const std::filesystem::path resultsPath = options.out / "results.json";
    const std::filesystem::path pagePath = options.out / "replay.html";
    ReplayWriter replay;
    if (!replay.Open(*folder, "replay.jsonl")) {
        return Fail(kFailure, replay.Error());
    }
    std::unique_ptr<MatchObserver> observer;
    if (options.watch) {
        observer = std::make_unique<LiveView>(std::cout);
    } else {
        observer = std::make_unique<ProgressBar>(std::cout, isatty(STDOUT_FILENO) != 0);
    }

    // Match is given references to the server, the replay and the observer, so it is declared
    // after them and destroyed before them.
    Match match(options, fixedMap, tulip, server, replay, *observer);
    if (sandbox.settings) {
        match.SetSandbox(*sandbox.settings);
    }
    const Match::Outcome outcome = match.Run();
    // All three closing steps run whatever the outcome. The replay must be closed before
    // WriteReplayPage turns replay.jsonl into the page.
    observer->OnMatchEnd();
    match.Shutdown();
    replay.Close();
    if (outcome == Match::Outcome::INTERRUPTED) {
        // The ticks played so far are worth watching too.
        std::string pageError;
        // A page that fails here is just left out of the message, as the interruption already
        // decides the exit status.
        const bool pageWritten = WriteReplayPage(*folder, "replay.jsonl", "replay.html", pageError);
        std::cerr << "arena: interrupted; the replay so far is in " << replayPath.string()
                  << (pageWritten ? " and " + pagePath.string() : "") << std::endl;
        // The shell's convention for a program ended by a signal: SIGINT, which is 2, gives 130.
        return 128 + StopSignal::Signal();
    }
    if (outcome == Match::Outcome::REPLAY_FAILED) {
        return Fail(kFailure, "cannot write " + replayPath.string() + ": " + replay.Error());
    }

    const Results& results = match.GetResults();
    std::cout << "\n" << results.FormatTable() << "\n";
    std::string resultsError;
    // Written before the page, so a page that fails does not cost the results.
    if (!folder->WriteWhole("results.json", results.ToJson().dump(2) + "\n", resultsError)) {
        return Fail(kFailure, resultsError);
    }
    std::string pageError;
    const bool pageWritten = WriteReplayPage(*folder, "replay.jsonl", "replay.html", pageError);
    std::cout << "Results: " << resultsPath.string() << "\n"
              << "Replay:  " << replayPath.string() << "\n";
    if (pageWritten) {
        std::cout << "Page:    " << pagePath.string() << "\n";
    }
    if (connected && folder->Holds("bots")) {
        std::cout << "Bot logs: " << (options.out / "bots").string() << "/\n";
    }
    // Puts the summary out before a page error can appear on standard error.
    std::cout << std::flush;
    if (!pageWritten) {
        return Fail(kFailure, pageError);
    }
    return 0;
}

/// Shows what a command line that starts nothing asked for: the help on
/// standard output, an error on standard error. Returns the exit status.
template <class T>
int ShowWhyNotRun(const ParseOutcome<T>& parsed) {
    (parsed.exitCode == 0 ? std::cout : std::cerr) << parsed.message << (parsed.exitCode == 0 ? "" : "\n");
    return parsed.exitCode;
}

int TournamentCommand(const std::vector<std::string>& arguments, const char* command) {
    TournamentOptionsResult parsed = ParseTournamentOptions(arguments, ReadEnvironment());
    if (!parsed.run) {
        return ShowWhyNotRun(parsed);
    }
    TournamentEnvironment environment;
    environment.version = ARENA_VERSION;
    environment.command = command;
    // hardware_concurrency may return 0 when the count is unknown; the maximum keeps cores at 1 or
    // more.
    environment.cores = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
    environment.terminal = isatty(STDOUT_FILENO) != 0;
    for (const Entrant& entrant : parsed.options.entrants) {
        if (entrant.bot.kind == PlayerKind::TULIP && environment.tulipProgram.empty()) {
            const std::optional<std::filesystem::path> found = FindTulip();
            if (!found) {
                return Fail(kUsageError, "--bot: no tulip program beside the arena (ARENA_TULIP names another)");
            }
            environment.tulipProgram = *found;
        }
        if (entrant.bot.kind == PlayerKind::EXEC && !CanRun(entrant.bot.program)) {
            return Fail(kUsageError, "--bot: cannot run '" + entrant.bot.program.string() + "'");
        }
    }
    if (parsed.options.resumeOnly) {
        // The entrants come from the tournament's folder; a tulip among them
        // is looked for when it is known to be needed.
        if (const std::optional<std::filesystem::path> found = FindTulip()) {
            environment.tulipProgram = *found;
        }
    }
    return RunTournament(parsed.options, environment, std::cout, std::cerr);
}

int MergeCommand(const std::vector<std::string>& arguments, const char* command) {
    const MergeOptionsResult parsed = ParseMergeOptions(arguments);
    if (!parsed.run) {
        return ShowWhyNotRun(parsed);
    }
    return RunMerge(parsed.options, command, std::cout, std::cerr);
}

int CheckBotCommand(const std::vector<std::string>& arguments) {
    const CheckBotOptionsResult parsed = ParseCheckBotOptions(arguments, ReadEnvironment());
    if (!parsed.run) {
        return ShowWhyNotRun(parsed);
    }
    std::filesystem::path tulip;
    // Any kind other than TULIP is taken to have its program in bot.program.
    if (parsed.options.bot.kind == PlayerKind::TULIP) {
        const std::optional<std::filesystem::path> found = FindTulip();
        if (!found) {
            return Fail(kUsageError, "check-bot: no tulip program beside the arena (ARENA_TULIP names another)");
        }
        tulip = *found;
    } else if (!CanRun(parsed.options.bot.program)) {
        return Fail(kUsageError, "check-bot: cannot run '" + parsed.options.bot.program.string() + "'");
    }
    return RunCheckBot(parsed.options, tulip, std::cout);
}

}  // namespace

int main(int argc, char** argv) {
    // The program's own name is left out; the commands that need it get argv[0] separately.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (IsTournamentCommand(arguments)) {
        return TournamentCommand(arguments, argv[0]);
    }
    if (IsMergeCommand(arguments)) {
        return MergeCommand(arguments, argv[0]);
    }
    if (IsCheckBotCommand(arguments)) {
        return CheckBotCommand(arguments);
    }
    OptionsResult parsed = ParseOptions(arguments, ReadEnvironment());
    // Covers both a request for help and a mistake; parsed.exitCode tells them apart.
    if (!parsed.run) {
        return ShowWhyNotRun(parsed);
    }
    // Checking a replay returns before RunArena, so it makes no output folder and opens no port.
    if (!parsed.options.checkReplay.empty()) {
        return CheckReplayCommand(parsed.options.checkReplay);
    }
    return RunArena(parsed.options);
}
