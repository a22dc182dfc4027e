#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Files/FolderHandle.h"
#include "Tournament/Standings.h"

namespace Arena {

/// The parts of a report besides the standings.
struct ReportContext {
    std::string description;  ///< the schedule in short
    std::uint64_t seed = 0;
    std::string hash;
    int scheduled = 0;                       ///< encounters to play; more than played when incomplete
    std::map<int, std::string> replayLinks;  ///< encounter to its replay page, relative to the report
    /// Entrants that are built-in players: they answer at once, so the
    /// response-time plot leaves them out lest they squash the others' curves.
    std::set<int> builtIns;
};


/// Writes report.html as `name` in `folder`: one self-contained page (no network, no other files but
/// the linked replay pages) with the standings, the ratings and their intervals
/// as a plot, the pairwise table as a heat map, the sequential test's curve over
/// the encounters with its hypotheses, the response-time distribution of each entrant
/// but the built-ins and links to every match. False with a reason in `error` when
/// it cannot be written.
bool WriteReportPage(const FolderHandle& folder, const std::string& name, const Standings& standings,
                     const RatedStandings& rated, const ReportContext& context, std::string& error);

}  // namespace Arena
