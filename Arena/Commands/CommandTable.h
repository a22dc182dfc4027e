#pragma once

#include <string>
#include <vector>

namespace Arena {

/// One command of the arena: `arena NAME ...`.
struct CommandEntry {
    const char* name;         ///< "tournament"
    const char* description;  ///< its line in `arena --help`
    /// Parses the arguments after the program name (the command's name first,
    /// except for the match, which may go without it) and runs the command;
    /// returns the exit status. `program` is the arena as it was started.
    int (*run)(const std::vector<std::string>& arguments, const char* program);
};

/// Every command, the match first: it runs when no command is named. A new
/// command is its own files and one row here.
const std::vector<CommandEntry>& CommandTable();

/// Runs the command that `argc` and `argv` name; returns the exit status.
int RunCommandLine(int argc, char** argv);

}  // namespace Arena
