#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Sandbox/WardenChannel.h"

namespace Arena {

/// The line the warden writes on the bot's standard error when it stopped the
/// bot at a limit, for the bot's author: what was measured against what limit.
/// `measured` and `limit` are bytes for MEMORY and DISK_BYTES (shown in MB of
/// 1024 * 1024 bytes), entries for DISK_FILES; `tooDeep` says the folders
/// nested deeper than the walk goes, which counts as over the file limit.
/// `folders` are those measured, named in the disk lines.
std::string FormatLimitNote(WardenLimit limit, std::uint64_t measured, std::uint64_t maximum,
                            const std::vector<std::string>& folders, bool tooDeep = false);

}  // namespace Arena
