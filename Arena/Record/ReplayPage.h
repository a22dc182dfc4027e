#pragma once

#include <filesystem>
#include <string>

namespace Arena {

/// Writes `htmlOut`: one self-contained page (no network, no other files)
/// that plays the match recorded in `replayJsonl`.
/// A last line that does not parse, as a crashed match leaves it, is
/// skipped. Returns false and sets `error` when the replay cannot be read,
/// an earlier line is not a JSON object, or the page cannot be written;
/// `htmlOut` is then left as it was.
bool WriteReplayPage(const std::filesystem::path& replayJsonl, const std::filesystem::path& htmlOut,
                     std::string& error);

}  // namespace Arena
