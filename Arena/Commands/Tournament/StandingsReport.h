#pragma once

#include <filesystem>
#include <optional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "Files/FolderHandle.h"
#include "Tournament/ReportPage.h"
#include "Tournament/Standings.h"

namespace Arena {

/// Shows the standings table, a note when the ratings needed virtual draws or
/// rate groups that never met, and the pairwise table.
void ShowStandings(std::ostream& out, const Standings& standings, const RatedStandings& rated);

/// Shows what the sequential test decided, when one runs: the pair, elo0,
/// elo1, alpha, beta and bounds, the verdict (SprtVerdict) and where it stands
/// or decided: the LLR there and the schedule's prefix it took. `names` are the entrants.
void ShowSprtVerdict(std::ostream& out, const Standings& standings, const std::vector<std::string>& names);

/// The replay page of each listed encounter (Standings::ListedEncounters) that kept one: the first of
/// `matchFolders` whose matches/<encounter>/replay.html exists (no link on
/// the way below the folder), as a path relative to `reportFolder`.
std::map<int, std::string> ReplayLinks(const Standings& standings, const std::filesystem::path& reportFolder,
                                       const std::vector<std::filesystem::path>& matchFolders);

/// Writes standings.json and report.html into `folder`; false with a reason in `error`.
bool WriteSummaryFiles(const FolderHandle& folder, const Standings& standings, const RatedStandings& rated,
                       const ReportContext& context, std::string& error);

/// Shows where rounds.jsonl is and, when `summaryWritten`, standings.json and
/// report.html: never a path the run did not write.
void ShowSummaryPaths(std::ostream& out, const std::filesystem::path& folder, bool summaryWritten = true);

/// The command that continues the tournament in `folder`, quoted for a shell;
/// `command` is how the arena was started. A `host` other than empty is passed
/// on, so that a resumed shard keeps away from its neighbours' matches, and
/// so is a `concurrency` (the folder keeps it too: the line shows what runs).
std::string ResumeCommand(const std::string& command, const std::filesystem::path& folder,
                          const std::string& host = "", std::optional<int> concurrency = std::nullopt);

}  // namespace Arena
