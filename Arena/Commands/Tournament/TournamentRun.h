#pragma once

#include <filesystem>
#include <ostream>

#include "Commands/Tournament/TournamentOptions.h"

namespace Arena {

/// Where a tournament reports to and what it may use.
struct TournamentEnvironment {
    std::filesystem::path tulipProgram;  ///< started for `tulip` entrants
    std::string version;                 ///< the arena's version, for tournament.json
    std::string command = "arena";       ///< how the arena was started, for the printed resume command
    int cores = 1;
    bool terminal = false;  ///< redraw the progress line in place
};

/// Plays the tournament: writes tournament.json, rounds.jsonl (each round as it
/// finishes), matches/<encounter>/, standings.json and report.html into
/// `options.out`, and shows progress, standings and the pairwise table on
/// `out`. Stops early on the stop signal or when the sequential test decides.
/// Returns the exit status: 0 finished, 1 run-time failure, 2 options that
/// do not fit an existing folder, 128 + signal when interrupted.
int RunTournament(TournamentOptions& options, const TournamentEnvironment& environment, std::ostream& out,
                  std::ostream& errors);

}  // namespace Arena
