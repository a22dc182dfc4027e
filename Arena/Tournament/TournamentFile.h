#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Tournament/Schedule.h"

namespace Arena {

/// What tournament.json holds: the options, the whole schedule and its hash.
struct TournamentRecord {
    std::string version;                 ///< the arena's version
    std::vector<std::string> arguments;  ///< the options that fix the tournament, seed included
    std::vector<std::string> names;      ///< the entrants, in --bot order
    std::vector<std::string> specs;
    ScheduleOptions schedule;
    std::string settings;  ///< the settings text the hash covers besides the schedule
    std::vector<Encounter> encounters;
    std::string hash;
};

/// Writes tournament.json; false with a reason in `error`.
bool WriteTournamentFile(const std::filesystem::path& path, const TournamentRecord& record, std::string& error);

/// What --resume needs back from tournament.json.
struct StoredTournament {
    std::vector<std::string> arguments;
    std::string hash;
};

/// Reads the arguments and the hash of tournament.json; std::nullopt with a
/// reason in `error` when the file is missing or not one the arena wrote.
std::optional<StoredTournament> ReadTournamentFile(const std::filesystem::path& path, std::string& error);

/// Writes text to a file through a temporary one and a rename, so readers
/// never see half a file; false with a reason in `error`.
bool WriteFileAtomically(const std::filesystem::path& path, const std::string& text, std::string& error);

}  // namespace Arena
