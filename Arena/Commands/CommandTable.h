#pragma once

#include <string>
#include <vector>

#include "Commands/CommandLine.h"

namespace Arena {

/// One command of the arena: `arena NAME ...`.
struct CommandEntry {
    CommandName name;
    /// Parses the arguments after the program name (the command's name first,
    /// except for the match, which may go without it) and runs the command;
    /// returns the exit status.
    int (*run)(const std::vector<std::string>& arguments, const CommandContext& context);
};

/// Every command, the match first: it runs when no command is named. A new
/// command is its own files and one row here.
const std::vector<CommandEntry>& CommandTable();

/// Runs the command that `argc` and `argv` name; returns the exit status.
int RunCommandLine(int argc, char** argv);

}  // namespace Arena
