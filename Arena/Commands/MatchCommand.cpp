/*
 * Turns the arguments into options, then either checks a recorded replay or plays one match
 * through to its files. ParseOptions declares the options, has the parser fill in raw words and
 * lets Convert make checked values of them; an OptionError thrown there comes back as a message
 * with exit code 2. RunMatch settles the map, the bot programs, the folder and the sandbox before
 * the server listens and the match runs. FinishMatchFiles then writes and names the results and
 * chooses the exit status.
 */
#include "Commands/MatchCommand.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>

#include "Commands/CheckReplayCommand.h"
#include "Commands/OptionTable.h"
#include "Commands/ProgramLookup.h"
#include "Engine/MapFile.h"
#include "Files/FolderHandle.h"
#include "Match/LiveView.h"
#include "Match/Match.h"
#include "Match/MatchFiles.h"
#include "Match/ProgressBar.h"
#include "Match/SandboxChoice.h"
#include "Record/ReplayWriter.h"
#include "Server/Server.h"
#include "Server/StopSignal.h"

#include <CLI/CLI.hpp>

namespace Arena {

namespace {

/// The players of a bare `arena`.
const std::vector<std::string> kDefaultBots = {"tulip", "tulip", "simple", "random"};

// Joined with single spaces for the help text: "tulip tulip simple random".
std::string JoinedDefaultBots() {
    std::string text;
    for (const std::string& bot : kDefaultBots) {
        text += (text.empty() ? "" : " ") + bot;
    }
    return text;
}

// A text that is no player spec ends the conversion through FailOption, so the value is only
// dereferenced once it is known to exist.
BotSpec ParseBot(const std::string& text) {
    const std::optional<BotSpec> bot = ParseBotSpec(text);
    if (!bot) {
        FailOption("--bot", SpecProblem(text, SpecChoice::ANY));
    }
    return *bot;
}

/// The match's own option words as given, before conversion; the rest are the table's.
struct RawOptions {
    // Empty when no --bot was given, which Convert takes as a call for the default players.
    std::vector<std::string> bots;
    std::string out;
    std::string checkReplay;
    // Holds a value only if --watch or --no-watch was given; otherwise the terminal decides.
    std::optional<bool> watch;
};

void Convert(const RawOptions& raw, const TableOptions& table, const OptionsEnvironment& environment,
             Options& options) {
    if (!raw.checkReplay.empty()) {
        options.checkReplay = raw.checkReplay;
    }
    const std::vector<std::string> bots =
        raw.bots.empty() ? kDefaultBots : raw.bots;
    for (const std::string& bot : bots) {
        options.bots.push_back(ParseBot(bot));
    }
    // Checked after the defaults are filled in and each spec is parsed, so a bad spec is reported
    // before a wrong number of players.
    if (options.bots.size() < static_cast<std::size_t>(kMinPlayers) ||
        options.bots.size() > static_cast<std::size_t>(kMaxPlayers)) {
        FailOption("--bot", "a match takes " + std::to_string(kMinPlayers) + " to " + std::to_string(kMaxPlayers) +
                                " players, got " + std::to_string(options.bots.size()));
    }
    // The seed and the join timeout are set before the table is applied, so that values given on
    // the command line can replace these defaults.
    options.seed = environment.clockSeed;
    // One remote player is enough to give the whole match the remote join timeout.
    const bool remote = std::any_of(options.bots.begin(), options.bots.end(),
                                    [](const BotSpec& bot) { return bot.kind == PlayerKind::REMOTE; });
    options.joinTimeoutSeconds = remote ? kRemoteJoinTimeoutSeconds : kDefaultJoinTimeoutSeconds;
    table.ApplyTo(options);
    if (!raw.out.empty()) {
        options.out = raw.out;
        // Tells OpenMatchFolder to use the folder as named instead of looking for an unused one.
        options.outGiven = true;
    } else {
        options.out = std::filesystem::path("runs") / environment.dateTime;
    }
    options.watch = raw.watch.value_or(environment.outputIsTerminal);
}

constexpr std::uint16_t kTulipPort = 54321;

/// A fresh directory for the default `runs/<date-time>`, so two matches started
/// in the same second do not mix their files.
std::filesystem::path UnusedDirectory(const std::filesystem::path& wanted) {
    std::filesystem::path candidate = wanted;
    // Counts from 2 because the plain name is the first: with `runs/A` and `runs/A-2` present, the
    // result is `runs/A-3`.
    for (int suffix = 2; std::filesystem::exists(candidate); ++suffix) {
        candidate = wanted.string() + "-" + std::to_string(suffix);
    }
    return candidate;
}

/// The drawn map of --map-file, if one is given. False after saying why it cannot be read.
bool LoadFixedMap(const Options& options, std::optional<MapLayout>& fixedMap) {
    if (options.mapFile.empty()) {
        return true;
    }
    MapLayout map;
    std::string error;
    if (!LoadMapFile(options.mapFile, map, error, static_cast<int>(options.bots.size()))) {
        FailCommand(kUsageError, "--map-file: " + error);
        return false;
    }
    fixedMap = std::move(map);
    return true;
}

/// The match's folder, made fresh for the dated default. Nothing after saying why not.
std::optional<FolderHandle> OpenMatchFolder(Options& options) {
    // Changes options.out itself, so the match and the paths printed at the end use the suffixed
    // folder too.
    if (!options.outGiven) {
        options.out = UnusedDirectory(options.out);
    }
    std::string error;
    std::optional<FolderHandle> folder = FolderHandle::MakeRoot(options.out, error);
    if (!folder) {
        FailCommand(kUsageError, "--out: " + error);
    }
    return folder;
}

/// Writes the files a finished or interrupted match leaves beside its replay
/// and names them; returns the exit status.
int FinishMatchFiles(const Options& options, const FolderHandle& folder, const Match& match, Match::Outcome outcome,
                     bool connected) {
    const std::filesystem::path replayPath = options.out / kReplayFile;
    const std::filesystem::path pagePath = options.out / kReplayPageFile;
    if (outcome == Match::Outcome::INTERRUPTED) {
        // The ticks played so far are worth watching too.
        const MatchFilesErrors errors = WriteMatchFiles(folder, nullptr);
        // A page that could not be written is left out of the message and does not change the exit
        // status.
        std::cerr << "arena: interrupted; the replay so far is in " << replayPath.string()
                  << (errors.page.empty() ? " and " + pagePath.string() : "") << std::endl;
        // The shell convention for a run ended by a signal: SIGINT is 2, so Ctrl-C gives 130.
        return 128 + StopSignal::Signal();
    }
    const Results& results = match.GetResults();
    std::cout << "\n" << results.FormatTable() << "\n";
    const MatchFilesErrors errors = WriteMatchFiles(folder, &results);
    // An error in the replay or the results ends the command before any path is printed; a page
    // error waits until the other paths have been shown.
    for (const std::string& error : {errors.replay, errors.results}) {
        if (!error.empty()) {
            return FailCommand(kFailure, error);
        }
    }
    std::cout << "Results: " << (options.out / kResultsFile).string() << "\n"
              << "Replay:  " << replayPath.string() << "\n";
    if (errors.page.empty()) {
        std::cout << "Page:    " << pagePath.string() << "\n";
    }
    // Asking for a connected player keeps a bots folder that was already in a given --out from
    // being announced after a match of built-in players.
    if (connected && folder.Holds("bots")) {
        std::cout << "Bot logs: " << (options.out / "bots").string() << "/\n";
    }
    std::cout << std::flush;
    if (!errors.page.empty()) {
        return FailCommand(kFailure, errors.page);
    }
    return 0;
}

int RunMatch(Options& options) {
    std::optional<MapLayout> fixedMap;
    // LoadFixedMap and OpenMatchFolder have already said what is wrong, so here and below only the
    // status is returned.
    if (!LoadFixedMap(options, fixedMap)) {
        return kUsageError;
    }
    std::filesystem::path tulip;
    std::string programError;
    if (!FindPrograms(options.bots, "--bot", tulip, programError)) {
        return FailCommand(kUsageError, programError);
    }
    // Made only after the map and the programs have been found, so a request refused over those
    // leaves no empty folder behind.
    const std::optional<FolderHandle> folder = OpenMatchFolder(options);
    if (!folder) {
        return kUsageError;
    }
    // Spawned and connected are separate questions: the sandbox choice needs to know whether a
    // program is started, the server whether some player is not built in.
    const bool spawned =
        std::any_of(options.bots.begin(), options.bots.end(), [](const BotSpec& bot) { return IsSpawned(bot.kind); });
    const SandboxChoice sandbox = ChooseSandbox(options.sandbox, spawned);
    if (sandbox.refused) {
        return FailCommand(kFailure, sandbox.message);
    }

    // Installed ahead of the match, because an interrupted outcome later takes its exit status
    // from the signal.
    StopSignal::Install();
    // Without a given seed the value comes from the clock, so this line is where the user learns
    // it.
    std::cout << "Seed: " << options.seed << std::endl;
    if (!sandbox.message.empty()) {
        std::cout << sandbox.message << std::endl;
    }
    const bool connected =
        std::any_of(options.bots.begin(), options.bots.end(), [](const BotSpec& bot) { return !IsBuiltIn(bot.kind); });
    Server server;
    // A match of built-in players alone opens no port, though Match is handed the server object
    // either way.
    if (connected) {
        std::string error;
        if (!server.Listen(options.host, static_cast<std::uint16_t>(options.port), error)) {
            return FailCommand(kFailure, error);
        }
        std::cout << "Listening on " << options.host << ":" << server.GetPort() << std::endl;
        // The port is asked of the server, not of the options. This is only a note, and the match
        // still goes ahead.
        if (!tulip.empty() && server.GetPort() != kTulipPort) {
            std::cout << "Note: tulip connects to port " << kTulipPort << " only, so it cannot join here" << std::endl;
        }
    }

    ReplayWriter replay;
    if (!replay.Open(*folder, kReplayFile)) {
        return FailCommand(kFailure, replay.Error());
    }
    std::unique_ptr<MatchObserver> observer;
    if (options.watch) {
        observer = std::make_unique<LiveView>(std::cout);
    } else {
        observer = std::make_unique<ProgressBar>(std::cout, isatty(STDOUT_FILENO) != 0);
    }
    // Declared after the map, server, replay and observer it is given, so it is destroyed before
    // them.
    Match match(options, fixedMap, tulip, server, replay, *observer);
    if (sandbox.settings) {
        match.SetSandbox(*sandbox.settings);
    }
    const Match::Outcome outcome = match.Run();
    // The observer ends its display first, then the match shuts down and the replay is closed.
    // FinishMatchFiles must come after this, since it works in the folder of a replay that is no
    // longer being written.
    observer->OnMatchEnd();
    match.Shutdown();
    replay.Close();
    if (outcome == Match::Outcome::REPLAY_FAILED) {
        return FailCommand(kFailure, replay.Error());
    }
    if (outcome == Match::Outcome::BOT_NOT_STARTED) {
        return FailCommand(kFailure, "a bot could not be started (above), so the match was not played");
    }
    return FinishMatchFiles(options, *folder, match, outcome, connected);
}

}  // namespace

OptionsResult ParseOptions(const std::vector<std::string>& arguments, const OptionsEnvironment& environment,
                           const std::vector<CommandName>& commands) {
    const std::unique_ptr<CLI::App> commandLine = MakeCommandLine(commands);
    CLI::App& app = *commandLine;
    app.footer(PlayerHelp(SpecChoice::ANY));
    // CLI11 fills these variables through references, so they have to live until ParseCommandLine
    // returns.
    RawOptions raw;
    // With extra arguments off, each --bot takes one word: `--bot tulip --bot simple` gives two
    // players, while in `--bot tulip simple` the second word is not read as a player.
    app.add_option("--bot", raw.bots,
                   "a player: " + SpecList(SpecChoice::ANY) + " (2 to 4; default: " + JoinedDefaultBots() + ")")
        ->type_name("SPEC")
        ->allow_extra_args(false);
    const TableOptions table(app, kMatchCommand);
    app.add_option("--out", raw.out, "where results, replay and bot logs go (default runs/<date-time>)")
        ->type_name("DIR");
    bool watch = false;
    // The exclamation mark makes --no-watch store false, and the last flag wins: `--watch
    // --no-watch` means not watching.
    CLI::Option* watchOption = app.add_flag("--watch,!--no-watch", watch,
                                            "draw the game live in the terminal, or not (default: when "
                                            "standard output is a terminal)")
                                   ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--check-replay", raw.checkReplay, "re-run the rules over a recorded replay.jsonl")
        ->type_name("FILE");

    OptionsResult result;
    if (!ParseCommandLine(app, app, "arena", arguments, result.message, result.exitCode)) {
        return result;
    }
    // A plain bool cannot tell --no-watch from no flag at all, so the choice is passed on only
    // when a flag was counted.
    if (watchOption->count() > 0) {
        raw.watch = watch;
    }
    try {
        Convert(raw, table, environment, result.options);
    } catch (const OptionError& error) {
        result.exitCode = 2;
        result.message = "arena: " + error.message;
        return result;
    }
    result.run = true;
    return result;
}

int MatchCommand(const std::vector<std::string>& arguments, const CommandContext& context) {
    // `arena match ...` is the same as `arena ...`.
    const bool named = !arguments.empty() && arguments.front() == kMatchCommandName.name;
    OptionsResult parsed = ParseOptions(std::vector<std::string>(arguments.begin() + (named ? 1 : 0), arguments.end()),
                                        ReadEnvironment(), context.commands);
    if (!parsed.run) {
        return ShowWhyNotRun(parsed);
    }
    // The other options have been converted by now, so a bad --bot beside --check-replay is still
    // refused, but no match folder is made.
    if (!parsed.options.checkReplay.empty()) {
        return CheckReplay(parsed.options.checkReplay);
    }
    return RunMatch(parsed.options);
}

}  // namespace Arena
