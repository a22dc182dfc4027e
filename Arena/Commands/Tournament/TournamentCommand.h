#pragma once

#include <string>
#include <vector>

namespace Arena {

/// `arena tournament ...`: parses the arguments after the program name and
/// plays (or resumes) the tournament. Returns the exit status.
int TournamentCommand(const std::vector<std::string>& arguments, const char* program);

}  // namespace Arena
