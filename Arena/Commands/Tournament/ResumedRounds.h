#pragma once

#include <string>
#include <vector>

#include "Files/FolderHandle.h"
#include "Tournament/RoundRecord.h"
#include "Tournament/Standings.h"
#include "Commands/Tournament/TournamentOptions.h"

namespace Arena {

/// What a resume made of the rounds.jsonl it found.
struct ResumedRounds {
    int status = 0;                     ///< 0, or the exit status the resume ends with: 2 for rounds of
                                        ///< another tournament, 1 for a file that cannot be read or kept
    std::string error;                  ///< why, when `status` is not 0
    std::vector<std::string> findings;  ///< what was dropped and why, a line each
};

/// Reads rounds.jsonl in `folder` (the resumed tournament's --out) back, a
/// line at a time, and checks every round against the schedule of `options`
/// (RoundsAudit): rounds of another tournament refuse the resume; a damaged
/// line refuses it too, for the user to repair. With replays kept, every whole
/// encounter's match files are checked, in `folder` and then in the shard
/// folders a merge put it together from (`mergedFrom`). The rounds kept go to
/// `standings`; when anything was dropped the file is rewritten with only
/// them. `rounds` is left open on the file for appending.
ResumedRounds LoadResumedRounds(const FolderHandle& folder, const TournamentOptions& options,
                                const std::vector<std::string>& mergedFrom, Standings& standings, RoundsFile& rounds);

}  // namespace Arena
