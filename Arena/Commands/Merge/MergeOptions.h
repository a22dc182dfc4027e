#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Commands/CommandLine.h"

namespace Arena {

/// `arena merge ...`.
inline constexpr CommandName kMergeCommandName{
    "merge", "Puts the shards of one tournament (played with --shard I/N) together into one tournament folder."};

/// Every setting of `arena merge`.
struct MergeOptions {
    std::filesystem::path out;                  ///< where the merged tournament goes
    std::vector<std::filesystem::path> shards;  ///< the shards' --out folders
    /// --update: --out holds an earlier merge of these shards (resumed or not),
    /// whose rounds are kept and the shards' added to; without it an --out
    /// that holds rounds is refused.
    bool update = false;
};

using MergeOptionsResult = ParseOutcome<MergeOptions>;

/// Whether the arguments (after the program name) start with "merge".
bool IsMergeCommand(const std::vector<std::string>& arguments);

/// Parses the arguments after the program name, starting with "merge": --out
/// DIR and one or more shard folders. Never throws.
MergeOptionsResult ParseMergeOptions(const std::vector<std::string>& arguments);

}  // namespace Arena
