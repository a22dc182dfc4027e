#pragma once

#include <string>

#include "Files/FolderHandle.h"
#include "Record/Results.h"

namespace Arena {

/// The files of one match in its folder.
inline constexpr const char* kReplayFile = "replay.jsonl";
inline constexpr const char* kResultsFile = "results.json";
inline constexpr const char* kReplayPageFile = "replay.html";

/// What writing a match's files left wrong, one text per file, each
/// "cannot write PATH: cause" or another reason naming the file; empty texts
/// when all went well.
struct MatchFilesErrors {
    std::string replay;
    std::string results;
    std::string page;

    /// Whether any file failed.
    bool Any() const { return !replay.empty() || !results.empty() || !page.empty(); }
};

/// Makes a match's files in `folder` durable, each whole or not at all: the
/// replay its writer left (synced to the disk), results.json when `results`
/// is given (a finished match), and the replay page, made from the replay so
/// far; each written file's data and name are on the disk when this returns
/// without an error.
MatchFilesErrors WriteMatchFiles(const FolderHandle& folder, const Results* results);

/// Whether the files a finished match keeps in `folder` are whole: the replay
/// passes the arena's own replay check (CheckReplay) to its end line,
/// results.json holds the same results as that end line, and the replay page
/// is one the arena wrote, from its start to its end. False with the first
/// fault in `reason`, naming the file ("PATH is missing", "PATH: replay is
/// truncated after 3 rounds"); what a resume plays again. Reads every file
/// whole, the replay twice: its cost is that of checking the replay.
bool CheckMatchFiles(const FolderHandle& folder, std::string& reason);

}  // namespace Arena
