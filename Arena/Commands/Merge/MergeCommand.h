#pragma once

#include <string>
#include <vector>

#include "Commands/CommandLine.h"

namespace Arena {

/// `arena merge ...`: parses the arguments after the program name and merges
/// the shards. Returns the exit status.
int MergeCommand(const std::vector<std::string>& arguments, const CommandContext& context);

}  // namespace Arena
