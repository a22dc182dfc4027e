/*
 * Holds what the arena's commands share around CLI11: building the app, parsing, and wording help
 * and errors for a user. A command makes the app, adds its options, then calls ParseCommandLine,
 * which turns the parser's exceptions into a message and an exit status. Arguments that nothing
 * takes are listed back with the closest option name as a hint. The clock, process and terminal
 * are read separately, so parsing can be given fixed values.
 */
#include "Commands/CommandLine.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <regex>

#include <CLI/CLI.hpp>

namespace Arena {

namespace {

// Exclusive upper bound of a clock seed, which keeps it to nine digits at most.
constexpr std::uint64_t kClockSeedRange = 1'000'000'000;
/// A typo this many edits or fewer from an option is taken for it.
constexpr std::size_t kMostEditsSuggested = 3;

// Counts the insertions, deletions and replacements that turn `a` into `b`, keeping a single row
// of the table. After pass i, row[j] is the distance between the first i characters of `a` and the
// first j of `b`.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Keeps the previous pass's value for j - 1, which the row has already overwritten by the
        // time it is needed.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // The three choices are dropping a character of `a`, inserting one of `b`, or pairing
            // the two, which is free when they are equal. Swapped letters cost two edits: "--prot"
            // is 2 away from "--port".
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

/// The option of `command` nearest to `typed` ("--round" gives "--rounds");
/// empty when none is near.
std::string NearestOption(const CLI::App& command, const std::string& typed) {
    // Only the part before '=' is compared, so the value in "--prot=80" does not add to the
    // distance.
    std::string word = typed.substr(0, typed.find('='));
    std::string nearest;
    // Starting one above the limit lets a distance of 3 through and refuses 4. The strict
    // comparison below keeps the first of equally near names.
    std::size_t best = kMostEditsSuggested + 1;
    for (const CLI::Option* option : command.get_options()) {
        for (const std::string& name : option->get_lnames()) {
            const std::string candidate = "--" + name;
            const std::size_t distance = EditDistance(word, candidate);
            if (distance < best) {
                best = distance;
                nearest = candidate;
            }
        }
    }
    return nearest;
}

/// What was given that no option takes, in the order it was typed (the
/// parser's own message lists it back to front, as it parses).
std::string UnexpectedText(const CLI::App& app, const CLI::App& command, std::string& suggestion) {
    // Passing true also collects what the subcommands left over, not just the app itself.
    const std::vector<std::string> extras = app.remaining(true);
    std::string text;
    for (const std::string& extra : extras) {
        text += (text.empty() ? "" : " ") + extra;
        // Only the first dashed word with a near option gives a hint; later ones are still listed.
        if (suggestion.empty() && extra.starts_with("-")) {
            if (const std::string nearest = NearestOption(command, extra); !nearest.empty()) {
                suggestion = "; did you mean " + nearest + "?";
            }
        }
    }
    return text;
}

}  // namespace

OptionsEnvironment ReadEnvironment() {
    OptionsEnvironment environment;
    environment.outputIsTerminal = isatty(STDOUT_FILENO) != 0;
    // One clock reading serves both the seed and the date. Mixing in the process id below
    // separates runs that start at the same instant.
    const auto now = std::chrono::system_clock::now();
    // Short enough to type back in with --seed.
    environment.clockSeed =
        (static_cast<std::uint64_t>(now.time_since_epoch().count()) ^ static_cast<std::uint64_t>(getpid())) %
        kClockSeedRange;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    // The format gives 19 characters for a four-digit year, so they fit with the terminating null.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
    environment.dateTime = text;
    return environment;
}

std::unique_ptr<CLI::App> MakeCommandLine(const std::vector<CommandName>& commands) {
    auto app = std::make_unique<CLI::App>("Runs a match between bots and shows what happened.", "arena");
    for (const CommandName& command : commands) {
        app->add_subcommand(command.name, command.description);
    }
    return app;
}

int FailCommand(int status, const std::string& message) {
    std::cerr << "arena: " << message << std::endl;
    return status;
}

std::string ExplainParseError(const std::string& what, const std::string& command) {
    // Joined into one line first, because the patterns below must match the whole text and `.`
    // does not match a line break.
    const std::string text = OneLine(what);
    const std::string help = " (" + command + " --help lists the options)";
    std::smatch match;
    // "--port: At Most 1 required but received 2" becomes "--port: given 2 times; give it once".
    if (std::regex_match(text, match, std::regex(R"((\S+): At Most 1 required but received (\d+))"))) {
        return match.str(1) + ": given " + match.str(2) + " times; give it once";
    }
    if (std::regex_match(text, match, std::regex(R"((\S+) is required)"))) {
        return match.str(1) + " is missing" + help;
    }
    if (std::regex_match(text, match, std::regex(R"(The following arguments? (?:was|were) not expected: (.*))"))) {
        return "'" + match.str(1) + "' is neither an option nor the value of one" + help;
    }
    // Wording that no pattern knows is passed on as the parser gave it.
    return text;
}

std::string TidyHelp(std::string help, const std::string& command) {
    const std::string usage = "Usage: ";
    const std::size_t at = help.find(usage);
    const std::size_t name = command.rfind(' ');
    // For "arena tournament" this looks for "tournament" right after "Usage: " and puts "arena "
    // before it. A command without a space, such as "arena", has no prefix to add, and the npos
    // tests must come first to guard the offsets.
    if (at != std::string::npos && name != std::string::npos &&
        help.compare(at + usage.size(), command.size() - name - 1, command, name + 1) == 0) {
        help.insert(at + usage.size(), command.substr(0, name + 1));
    }
    // A negatable flag shows its default as "{false}"; spaces keep the columns.
    for (std::size_t flag = help.find("{false}"); flag != std::string::npos; flag = help.find("{false}", flag)) {
        help.replace(flag, 7, std::string(7, ' '));
    }
    return help;
}

bool ParseCommandLine(CLI::App& app, const CLI::App& command, const std::string& label,
                      const std::vector<std::string>& arguments, std::string& message, int& exitCode) {
    // CLI11 parses the arguments back to front.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    // The help and extras exceptions derive from ParseError, so their handlers must stay ahead of
    // the general one. Help leaves `exitCode` untouched and so relies on the caller having set it
    // to 0.
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        // `command` counts as parsed only if its name was reached, which tells `arena check-bot
        // --help` from `arena --help`.
        message = command.parsed() ? TidyHelp(command.help(), label) : TidyHelp(app.help(), "arena");
        return false;
    } catch (const CLI::ExtrasError&) {
        exitCode = 2;
        std::string suggestion;
        // Must run before the message is put together, since it also fills in `suggestion`.
        const std::string unexpected = UnexpectedText(app, command, suggestion);
        message = label + ": '" + unexpected + "' is neither an option nor the value of one" + suggestion + " (" +
                  label + " --help lists the options)";
        return false;
    } catch (const CLI::ParseError& error) {
        exitCode = 2;
        message = label + ": " + ExplainParseError(error.what(), label);
        return false;
    }
    return true;
}

std::string OneLine(std::string text) {
    // Trailing breaks go first, or they would end up as trailing spaces. A "\r\n" inside the text
    // becomes two spaces.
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

}  // namespace Arena
