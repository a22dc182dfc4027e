#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Commands/CommandLine.h"

namespace Arena {

/// `arena check-replay FILE`.
inline constexpr CommandName kCheckReplayCommandName{
    "check-replay", "Re-runs the rules over a recorded replay.jsonl and tells whether it matches."};

/// Checks the replay at `path` and prints the verdict; returns the exit status.
int CheckReplay(const std::filesystem::path& path);

/// `arena check-replay FILE`: parses the arguments after the program name and
/// checks the replay. Returns the exit status.
int CheckReplayCommand(const std::vector<std::string>& arguments, const CommandContext& context);

}  // namespace Arena
