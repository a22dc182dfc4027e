#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Engine/GameState.h"
#include "Server/BotProcess.h"
#include "Players/PlayerRegistry.h"

namespace CLI {
class App;
}

namespace Arena {

/// How long the players of a match have to join, unless one is remote.
inline constexpr double kDefaultJoinTimeoutSeconds = 10.0;
/// How long they have when one is remote: a person starts it by hand.
inline constexpr double kRemoteJoinTimeoutSeconds = 60.0;

/// Every setting of one arena run, with the defaults of a bare `arena`.
struct Options {
    std::vector<BotSpec> bots;
    int rounds = 3;
    std::uint64_t seed = 0;
    int width = 15;
    int height = 13;
    double blocks = 0.6;
    std::filesystem::path mapFile;  ///< empty: the map is generated
    int tickMs = 100;
    Rules rules;
    int searchBudget = kDefaultSearchBudget;  ///< engine ticks per decision of a `search` player
    std::string host = "127.0.0.1";
    int port = 54321;
    double joinTimeoutSeconds = kDefaultJoinTimeoutSeconds;
    BotLimits botLimits;
    bool sandbox = true;  ///< spawned bots run in a sandbox; false only with --no-sandbox
    std::filesystem::path out;
    bool outGiven = false;  ///< false when `out` is the dated default
    bool watch = false;
    std::filesystem::path checkReplay;  ///< non-empty: only check this replay
};

/// What a command line asks for before anything starts.
template <class T>
struct ParseOutcome {
    bool run = false;     ///< true: start with `options`
    int exitCode = 0;     ///< when not running: 0 after --help, 2 after an error
    std::string message;  ///< help text, or a one-line error naming the option
    T options;
};

using OptionsResult = ParseOutcome<Options>;

/// The values a run takes from its surroundings, passed in so parsing stays pure.
struct OptionsEnvironment {
    bool outputIsTerminal = false;  ///< default of --watch
    std::uint64_t clockSeed = 0;    ///< default of --seed
    std::string dateTime;           ///< used in the default --out, e.g. "2024-05-01_13-45-02"
};

/// Parses the arguments after the program name. Never throws: bad input gives
/// exitCode 2 and a one-line message that names the option at fault.
OptionsResult ParseOptions(const std::vector<std::string>& arguments, const OptionsEnvironment& environment);

/// A parser's message on one line: line breaks become spaces, trailing ones go.
std::string OneLine(std::string text);

/// The command-line parser's error `what`, on one line and said for a user of
/// `command` ("arena tournament"): which option is wrong and how to put it right.
std::string ExplainParseError(const std::string& what, const std::string& command);

/// The parser's help text made to read as the program's: the usage line names
/// `command` whole ("arena tournament"), and a flag's shown default is dropped.
std::string TidyHelp(std::string help, const std::string& command);

/// Parses `arguments` (a subcommand's name first, if any) with `app`, whose
/// subcommand is `command` (`app` itself without one). False after --help,
/// with the help text in `message`, or after an error, with a one-line message
/// that starts with `label` and exit status 2.
bool ParseCommandLine(CLI::App& app, const CLI::App& command, const std::string& label,
                      const std::vector<std::string>& arguments, std::string& message, int& exitCode);

}  // namespace Arena
