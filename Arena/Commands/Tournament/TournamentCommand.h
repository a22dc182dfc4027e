#pragma once

#include <string>
#include <vector>

#include "Commands/CommandLine.h"

namespace Arena {

/// `arena tournament ...`: parses the arguments after the program name and
/// plays (or resumes) the tournament. Returns the exit status.
int TournamentCommand(const std::vector<std::string>& arguments, const CommandContext& context);

}  // namespace Arena
