#pragma once

#include <string>
#include <vector>

#include "Commands/CommandLine.h"
#include "Match/MatchOptions.h"

namespace Arena {

using OptionsResult = ParseOutcome<Options>;

/// Parses the arguments after the program name. Never throws: bad input gives
/// exitCode 2 and a one-line message that names the option at fault.
OptionsResult ParseOptions(const std::vector<std::string>& arguments, const OptionsEnvironment& environment);

/// `arena [match] ...`: parses the arguments after the program name and plays
/// the match, or checks the replay of --check-replay. Returns the exit status.
int MatchCommand(const std::vector<std::string>& arguments, const char* program);

}  // namespace Arena
