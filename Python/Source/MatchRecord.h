#pragma once

#include "Engine/GameEngine.h"
#include "Engine/MapFile.h"
#include "Files/FolderHandle.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ArenaEnv {

/// What a game played since its match began, enough to play it again: the
/// match seed and every player's action in each tick, round by round.
struct MatchRecord {
    std::uint64_t seed = 0;
    /// Per round, the ticks' actions one after the other, one entry per player
    /// and tick in id order (NONE for no action and for dead players).
    std::vector<std::vector<Arena::Action>> rounds;
};

/// The settings of the recorded match that a replay's header states.
struct RecordedMatch {
    Arena::Rules rules;
    int width = 15;  ///< generated map size, unused with `map`
    int height = 13;
    double blocks = 0.6;
    std::optional<Arena::MapLayout> map;
    /// One entry per player in id order, its spec in the replay: a built-in's
    /// name, or a learner's seat, named player_<id>.
    std::vector<std::string> seats;
};

/// The file name the arena gives a replay, and its page beside it.
inline constexpr const char* kReplayFileName = "replay.jsonl";
inline constexpr const char* kReplayPageFileName = "replay.html";

/// Writes the recorded match as kReplayFileName in `folder` with the arena's
/// replay writer, playing it again by the rules: the header, each round's
/// line, ticks and end, and the end line with the results as a match counts
/// them. A last round not yet over is written up to its last tick, without
/// its round end or the end line, as a match cut short leaves its replay.
/// Returns false with `error` set when the file cannot be written.
bool WriteMatchReplay(const RecordedMatch& match, const MatchRecord& record, const Arena::FolderHandle& folder,
                      std::string& error);

}  // namespace ArenaEnv
