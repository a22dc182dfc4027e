#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Arena {

/// What some folders hold, added up.
struct DiskUsage {
    std::uint64_t bytes = 0;    ///< allocated blocks, so a sparse file counts what it really uses
    std::uint64_t entries = 0;  ///< files, folders, links and the rest, below the folders themselves
    bool tooDeep = false;       ///< a folder nests deeper than kMaxDiskDepth below its measured folder
};

/// How deep a walk goes below a measured folder.
inline constexpr int kMaxDiskDepth = 32;

/// Walks `folders` (absolute paths; a missing one or a link counts nothing).
/// It never follows a link and never enters another file system, so a link
/// or a mount planted inside leads nowhere; a file with several names counts
/// its bytes once. It stops once more than `maxEntries` entries were found
/// or a folder nests too deep, since the answer is then known: the work is
/// bounded whatever the tree.
DiskUsage MeasureDisk(const std::vector<std::string>& folders, std::uint64_t maxEntries);

}  // namespace Arena
