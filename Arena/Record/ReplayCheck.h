#pragma once

#include <filesystem>
#include <istream>
#include <string>

namespace Arena {

/// The outcome of re-running a recorded match.
struct ReplayCheckResult {
    enum class Status {
        MATCHES,    ///< every recorded tick is what the rules give
        DIFFERS,    ///< a recorded tick or round end is not what the rules give
        TRUNCATED,  ///< the file stops before the match's end line
        INVALID,    ///< unreadable, not JSON, or lines that make no sense
    };
    Status status = Status::INVALID;
    int round = -1;       ///< where the difference is, -1 when not about a tick
    int tick = -1;        ///< 0 for a round line or round end that differs
    std::string message;  ///< one line for the user, e.g. "replay differs at round 0 tick 12: players"

    /// 0 when the replay matches, 1 otherwise.
    int ExitCode() const { return status == Status::MATCHES ? 0 : 1; }
};

/// Re-runs the rules over a replay.jsonl of any version the arena reads: from
/// the header's rules, each round line's map (checked against its seed or the
/// drawn map) and the recorded actions, and compares each tick's map, blasts,
/// deaths, players, bombs (and, where recorded, which actions the rules
/// accepted) and each round end with the recorded ones. Never throws on bad
/// content.
ReplayCheckResult CheckReplay(std::istream& replay);
/// The same for the file at `path`; the folders on the way are the user's, the
/// file itself is not read through a link.
ReplayCheckResult CheckReplayFile(const std::filesystem::path& path);

}  // namespace Arena
