#pragma once

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace Arena {

/// What a command line asks for before anything starts.
template <class T>
struct ParseOutcome {
    bool run = false;     ///< true: start with `options`
    int exitCode = 0;     ///< when not running: 0 after --help, 2 after an error
    std::string message;  ///< help text, or a one-line error naming the option
    T options;
};

/// The values a run takes from its surroundings, passed in so parsing stays pure.
struct OptionsEnvironment {
    bool outputIsTerminal = false;  ///< default of --watch
    std::uint64_t clockSeed = 0;    ///< default of --seed
    std::string dateTime;           ///< used in the default --out, e.g. "2024-05-01_13-45-02"
};

/// Exit status of a command line the arena refuses.
inline constexpr int kUsageError = 2;
/// Exit status of a run that failed.
inline constexpr int kFailure = 1;

/// The surroundings of this process: whether standard output is a terminal,
/// a seed from the clock, the local date and time.
OptionsEnvironment ReadEnvironment();

/// A command as `arena --help` lists it: `arena NAME ...`.
struct CommandName {
    const char* name;         ///< "tournament"
    const char* description;  ///< its line in `arena --help`
};

/// What a command is started with besides its arguments.
struct CommandContext {
    const char* program = "arena";      ///< the arena as it was started
    std::vector<CommandName> commands;  ///< every command, for the match's help
};

/// The arena's one command line: the match's app, `arena`, with `commands` as
/// its subcommands. Each command adds its own options to it, or to its
/// subcommand, before parsing.
std::unique_ptr<CLI::App> MakeCommandLine(const std::vector<CommandName>& commands);

/// Says "arena: `message`" on standard error and returns `status`.
int FailCommand(int status, const std::string& message);

/// Shows what a command line that starts nothing asked for: the help on
/// standard output, an error on standard error. Returns the exit status.
template <class T>
int ShowWhyNotRun(const ParseOutcome<T>& parsed) {
    (parsed.exitCode == 0 ? std::cout : std::cerr) << parsed.message << (parsed.exitCode == 0 ? "" : "\n");
    return parsed.exitCode;
}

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
