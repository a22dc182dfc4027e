#pragma once

#include <ostream>
#include <string>

#include "Commands/Merge/MergeOptions.h"

namespace Arena {

/// Puts the shards of one tournament together into `options.out`: tournament.json
/// (the whole tournament, so --resume there plays what is missing), rounds.jsonl
/// (every complete encounter, in encounter order), standings.json and report.html,
/// as an unsharded run of the same encounters writes them, the sequential test
/// evaluated over them all. Shows which encounters are missing, the standings
/// and the test's verdict on `out`; problems on `errors`. `command` is how the
/// arena was started, for the printed resume command.
/// Returns 0 when merged (complete or not), 1 when merged but a rounds.jsonl line
/// was damaged or a file could not be written, 2 when refused: a folder that
/// holds no tournament, shards of different tournaments, a shard or an
/// encounter given twice, an encounter that is not its shard's.
int RunMerge(const MergeOptions& options, const std::string& command, std::ostream& out, std::ostream& errors);

}  // namespace Arena
