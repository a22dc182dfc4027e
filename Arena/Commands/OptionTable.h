#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Match/MatchOptions.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace Arena {

/// The commands that take a row of the option table, as bits.
enum CommandBit : unsigned {
    kMatchCommand = 1U << 0U,
    kTournamentCommand = 1U << 1U,
    kCheckBotCommand = 1U << 2U,
};

/// Thrown by the value readers and the rows' setters on a value they refuse;
/// each command's parser turns it into exit status 2 and a one-line message.
struct OptionError {
    std::string message;
};

/// Throws the OptionError "`option`: `what`".
[[noreturn]] void FailOption(const std::string& option, const std::string& what);

/// `text` as a whole number from `low` to `high`; otherwise fails naming `option`.
int ReadWholeNumber(const std::string& option, const std::string& text, int low, int high);

/// `text` as a seed (any 64-bit whole number); otherwise fails naming `option`.
std::uint64_t ReadSeed(const std::string& option, const std::string& text);

/// One option of a match's settings: the rules, the map, the listening
/// address and what a spawned bot may use. Each is written here once, and the
/// match, the tournament and check-bot take theirs from this table.
struct OptionRow {
    std::string flag;       ///< "--max-ticks"
    std::string valueName;  ///< "N"; empty for a flag without a value
    std::string help;       ///< with the default it states, taken from `Options`
    unsigned commands = 0;  ///< CommandBit values
    /// Sets the value `text` given with the flag ("" for a flag); fails on a bad one.
    std::function<void(const std::string& text, Options& options)> set;
};

/// Every row, in the order the commands' help lists them and tournament.json
/// keeps them.
const std::vector<OptionRow>& OptionTable();

/// The rows of one command on its CLI11 app and what was given to them.
class TableOptions {
public:
    /// Adds to `app` the rows that `command` (a CommandBit) takes, in table order.
    TableOptions(CLI::App& app, CommandBit command);
    TableOptions(const TableOptions&) = delete;
    TableOptions& operator=(const TableOptions&) = delete;

    /// Every row given, with its text ("" for a flag), in table order.
    std::vector<std::pair<std::string, std::string>> Given() const;

    /// Sets each row given on `options`, in table order. Throws OptionError.
    void ApplyTo(Options& options) const;

private:
    struct Entry {
        const OptionRow* row = nullptr;
        std::string text;
        CLI::Option* option = nullptr;
    };
    static bool IsGiven(const Entry& entry);
    std::vector<Entry> m_entries;
};

}  // namespace Arena
