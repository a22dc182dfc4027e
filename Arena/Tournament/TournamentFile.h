#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Files/FolderHandle.h"
#include "Tournament/Schedule.h"

namespace Arena {

/// Matches a tournament plays at once at most.
inline constexpr int kMaxConcurrency = 64;

/// What tournament.json holds: the options, the number of encounters and the
/// hash of the schedule they give (the schedule itself follows from the options).
struct TournamentRecord {
    std::string version;                 ///< the arena's version
    std::vector<std::string> arguments;  ///< the options that fix the tournament, seed included
    std::vector<std::string> names;      ///< the entrants, in --bot order
    std::vector<std::string> specs;
    ScheduleOptions schedule;
    std::string settings;  ///< the settings text the hash covers besides the schedule
    int encounters = 0;  ///< scheduled, in the whole tournament
    std::string hash;
    Shard shard;                          ///< the share of the encounters this folder plays
    std::vector<std::string> mergedFrom;  ///< the shard folders a merge put together; empty for a run
    /// Matches at once in the last run, kept for a resume that does not give
    /// --concurrency; unset in a merge's folder and in folders of earlier arenas.
    std::optional<int> concurrency;
};

/// The content of tournament.json, keys in a fixed order.
nlohmann::ordered_json TournamentToJson(const TournamentRecord& record);

/// Reads tournament.json's text back; std::nullopt with a reason in `error` when
/// it is not one the arena wrote or its options no longer give its hash (it
/// was edited, or an arena that schedules otherwise wrote it).
std::optional<TournamentRecord> ParseTournamentText(const std::string& text, std::string& error);

/// Writes tournament.json as `name` in `folder`; false with a reason in `error`.
bool WriteTournamentFile(const FolderHandle& folder, const std::string& name, const TournamentRecord& record,
                         std::string& error);

/// Reads tournament.json back: as ParseTournamentText, and std::nullopt when the
/// file cannot be read. The reason in `error` names the file.
std::optional<TournamentRecord> ReadTournamentFile(const FolderHandle& folder, const std::string& name,
                                                   std::string& error);

}  // namespace Arena
