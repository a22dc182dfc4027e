#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Arena {

/// Checks the replay at `path` and prints the verdict; returns the exit status.
int CheckReplay(const std::filesystem::path& path);

/// `arena check-replay FILE`: parses the arguments after the program name and
/// checks the replay. Returns the exit status.
int CheckReplayCommand(const std::vector<std::string>& arguments, const char* program);

}  // namespace Arena
