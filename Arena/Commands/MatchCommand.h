#pragma once

#include <string>
#include <vector>

#include "Commands/CommandLine.h"
#include "Match/MatchOptions.h"

namespace Arena {

/// The match: `arena [match] ...`, the command when none is named.
inline constexpr CommandName kMatchCommandName{
    "match", "Plays a match between bots and shows what happened: the command when none is named."};

using OptionsResult = ParseOutcome<Options>;

/// Parses the arguments after the program name. Never throws: bad input gives
/// exitCode 2 and a one-line message that names the option at fault. The help
/// lists `commands` beside the options.
OptionsResult ParseOptions(const std::vector<std::string>& arguments, const OptionsEnvironment& environment,
                           const std::vector<CommandName>& commands = {});

/// `arena [match] ...`: parses the arguments after the program name and plays
/// the match, or checks the replay of --check-replay. Returns the exit status.
int MatchCommand(const std::vector<std::string>& arguments, const CommandContext& context);

}  // namespace Arena
