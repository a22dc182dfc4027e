/*
 * Turns the words of a command line into Options, or into a message and an exit code. ParseOptions
 * declares the options on a CLI11 app and parses into RawOptions and the option table, then
 * Convert checks the players and fills in defaults that depend on them or on the environment.
 * Parse errors are reworded by ExplainParseError, conversion errors arrive as OptionError, and
 * both end as exit code 2. ParseCommandLine, TidyHelp and OneLine do not depend on the match's own
 * options, so a subcommand can use them with its own label.
 */
#include "Options.h"

#include <algorithm>
#include <optional>
#include <regex>

#include "Commands/OptionTable.h"

#include <CLI/CLI.hpp>

namespace Arena {

namespace {

/// The players of a bare `arena`.
const std::vector<std::string> kDefaultBots = {"tulip", "tulip", "simple", "random"};

std::string JoinedDefaultBots() {
    std::string text;
    for (const std::string& bot : kDefaultBots) {
        text += (text.empty() ? "" : " ") + bot;
    }
    return text;
}

BotSpec ParseBot(const std::string& text) {
    const std::optional<BotSpec> bot = ParseBotSpec(text);
    if (!bot) {
        FailOption("--bot", "expected " + SpecList(SpecChoice::ANY) + ", got '" + text + "'");
    }
    return *bot;
}

/// The match's own option words as given, before conversion; the rest are the table's.
struct RawOptions {
    std::vector<std::string> bots;
    std::string out;
    std::string checkReplay;
    // Empty when neither --watch nor --no-watch was given, so that Convert can fall back on
    // whether the output is a terminal.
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
    if (options.bots.size() < static_cast<std::size_t>(kMinPlayers) ||
        options.bots.size() > static_cast<std::size_t>(kMaxPlayers)) {
        FailOption("--bot", "a match takes " + std::to_string(kMinPlayers) + " to " + std::to_string(kMaxPlayers) +
                                " players, got " + std::to_string(options.bots.size()));
    }
    // The seed and the join timeout are set before ApplyTo; the other way round, these defaults
    // would overwrite whatever the table puts there. The timeout also needs the parsed bots,
    // because a single remote player raises it from 10 to 60 seconds.
    options.seed = environment.clockSeed;
    const bool remote = std::any_of(options.bots.begin(), options.bots.end(),
                                    [](const BotSpec& bot) { return bot.kind == PlayerKind::REMOTE; });
    options.joinTimeoutSeconds = remote ? kRemoteJoinTimeoutSeconds : kDefaultJoinTimeoutSeconds;
    table.ApplyTo(options);
    if (!raw.out.empty()) {
        options.out = raw.out;
        options.outGiven = true;
    } else {
        options.out = std::filesystem::path("runs") / environment.dateTime;
    }
    options.watch = raw.watch.value_or(environment.outputIsTerminal);
}

}  // namespace

std::string ExplainParseError(const std::string& what, const std::string& command) {
    // Line breaks have to go first: "." in these patterns does not match one, so a message with a
    // trailing break would miss the last pattern.
    const std::string text = OneLine(what);
    const std::string help = " (" + command + " --help lists the options)";
    std::smatch match;
    // The patterns follow CLI11's wording and must match the whole text: "--seed: At Most 1
    // required but received 2" becomes "--seed: given 2 times; give it once". A message worded
    // otherwise falls through and is returned as it is.
    if (std::regex_match(text, match, std::regex(R"((\S+): At Most 1 required but received (\d+))"))) {
        return match.str(1) + ": given " + match.str(2) + " times; give it once";
    }
    if (std::regex_match(text, match, std::regex(R"((\S+) is required)"))) {
        return match.str(1) + " is missing" + help;
    }
    if (std::regex_match(text, match, std::regex(R"(The following arguments? (?:was|were) not expected: (.*))"))) {
        return "'" + match.str(1) + "' is neither an option nor the value of one" + help;
    }
    return text;
}

std::string TidyHelp(std::string help, const std::string& command) {
    const std::string usage = "Usage: ";
    const std::size_t at = help.find(usage);
    const std::size_t name = command.rfind(' ');
    // For "arena tournament" the usage line may start with "tournament" alone, and "arena " is
    // then inserted before it. A command without a space, such as "arena", has no parent to add
    // and leaves the line alone.
    if (at != std::string::npos && name != std::string::npos &&
        help.compare(at + usage.size(), command.size() - name - 1, command, name + 1) == 0) {
        help.insert(at + usage.size(), command.substr(0, name + 1));
    }
    // A negatable flag shows its default as "{false}"; spaces keep the columns.
    for (std::size_t flag = help.find("{false}"); flag != std::string::npos; flag = help.find("{false}", flag)) {
        // The replacement is as long as the seven characters it covers, so the text keeps its
        // length and the search can go on from the same place.
        help.replace(flag, 7, std::string(7, ' '));
    }
    return help;
}

bool ParseCommandLine(CLI::App& app, const CLI::App& command, const std::string& label,
                      const std::vector<std::string>& arguments, std::string& message, int& exitCode) {
    // CLI11 parses the arguments back to front.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        message = command.parsed() ? TidyHelp(command.help(), label) : TidyHelp(app.help(), "arena");
        return false;
    } catch (const CLI::ParseError& error) {
        exitCode = 2;
        message = label + ": " + ExplainParseError(error.what(), label);
        return false;
    }
    return true;
}

std::string OneLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    for (char& character : text) {
        if (character == '\n' || character == '\r') {
            character = ' ';
        }
    }
    return text;
}

OptionsResult ParseOptions(const std::vector<std::string>& arguments, const OptionsEnvironment& environment) {
    CLI::App app{"Runs a match between bots and shows what happened.", "arena"};
    app.footer("Tournaments: arena tournament --help. Putting a tournament's shards together: arena merge --help. "
               "Checking a bot of your own: arena check-bot --help.");
    // The app keeps references to these fields and to `watch` below and writes through them while
    // parsing, so they must live at least until the parse is done.
    RawOptions raw;
    app.add_option("--bot", raw.bots,
                   "a player: " + SpecList(SpecChoice::ANY) + " (2 to 4; default: " + JoinedDefaultBots() + ")")
        ->type_name("SPEC")
        ->allow_extra_args(false);
    const TableOptions table(app, kMatchCommand);
    app.add_option("--out", raw.out, "where results, replay and bot logs go (default runs/<date-time>)")
        ->type_name("DIR");
    bool watch = false;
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
    // The flag's bool alone cannot tell "not given" from --no-watch, so the count decides. With
    // both given, the last one wins.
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

}  // namespace Arena
