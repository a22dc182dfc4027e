#pragma once

#include <string>

#include "Files/FolderHandle.h"

namespace Arena {

/// Writes the page `pageName` in `folder`: one self-contained page (no
/// network, no other files) that plays the match recorded in the replay
/// `replayName` beside it. A last line that does not parse, as a crashed
/// match leaves it, is skipped. Returns false and sets `error` when the replay
/// cannot be read, an earlier line is not a JSON object, or the page cannot be
/// written; the page is then left as it was. Neither file is reached through
/// a link.
bool WriteReplayPage(const FolderHandle& folder, const std::string& replayName, const std::string& pageName,
                     std::string& error);

}  // namespace Arena
