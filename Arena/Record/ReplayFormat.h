#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Engine/GameEngine.h"
#include "Engine/GameState.h"
#include "Engine/MapGenerator.h"

// What replay.jsonl holds, for the writer and the reader alike
// (docs/replay-format.md describes every line).

namespace Arena {

/// The replay versions this arena reads; it writes the newest.
inline constexpr int kOldestReplayVersion = 1;
inline constexpr int kReplayVersion = 3;
/// The newest version played with actions applied in id order; later ones were
/// played with a tick's actions resolved simultaneously.
inline constexpr int kLastReplayVersionById = 2;

struct ReplayPlayer {
    int id = 0;
    std::string name;
    std::string spec;
};

/// How long a tick waits for the bots, and how many rounds a match plays,
/// when it is told neither.
inline constexpr int kDefaultTickMs = 100;
inline constexpr int kDefaultRounds = 3;

/// The header line: everything needed to play the match again.
struct ReplayHeader {
    std::uint64_t seed = 0;
    Rules rules;
    int width = kDefaultMapWidth;
    int height = kDefaultMapHeight;
    double blocks = kDefaultBlocks;
    std::optional<std::string> mapFile;  ///< the map text itself when a drawn map was used
    int tickMs = kDefaultTickMs;
    int rounds = kDefaultRounds;
    std::vector<ReplayPlayer> players;
};

/// The chat a tick line keeps of each player, so that what a bot sends cannot
/// bloat the records: lines past either limit are dropped whole.
inline constexpr std::size_t kMaxChatLinesPerTick = 4;
inline constexpr std::size_t kMaxChatBytesPerTick = 400;

/// A SAY line received in a tick, already sanitised.
struct ChatLine {
    int id = 0;
    std::string text;
};

/// The bombs after a tick as the rules leave them, from the bombs before it:
/// their timers drop by one, each accepted BOMB lays one with the full timer
/// on its player's tile (after the tick), in id order, and every bomb on a
/// blasted tile is gone. A compact tick line records the bombs only when they
/// are not what this gives.
void AdvanceBombs(std::vector<Bomb>& bombs, const std::vector<AppliedAction>& actions,
                  const std::vector<PlayerState>& players, const std::vector<Position>& blasts, int bombTimer);

/// The letter of an action in a compact tick line: upper case when accepted,
/// lower case when refused; '-' for none.
char ActionLetter(Action action, bool valid);

/// An action as a compact tick line's letter gives it.
struct LetteredAction {
    Action action;
    bool valid;
};

/// The action of `letter` ('U' accepted, 'u' refused, ...); std::nullopt for
/// a letter that names none.
std::optional<LetteredAction> ActionOfLetter(char letter);

}  // namespace Arena
