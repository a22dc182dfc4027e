#pragma once

#include <string>

#include "Files/FolderHandle.h"
#include "Record/Results.h"

namespace Arena {

/// The files of one match in its folder.
inline constexpr const char* kReplayFile = "replay.jsonl";
inline constexpr const char* kResultsFile = "results.json";
inline constexpr const char* kReplayPageFile = "replay.html";

/// What writing a match's files left wrong; empty texts when all went well.
struct MatchFilesErrors {
    std::string results;
    std::string page;
};

/// Writes what a match leaves beside its replay in `folder`, each file whole
/// or not at all: results.json when `results` is given (a finished match),
/// and the replay page, made from the replay so far.
MatchFilesErrors WriteMatchFiles(const FolderHandle& folder, const Results* results);

}  // namespace Arena
