#pragma once

#include "Engine/GameState.h"

#include <cstdint>

namespace ArenaEnv {

/// The observation planes, channels first, in this order; each plane is
/// height x width bytes, row 0 first.
enum Plane : int {
    kWallPlane = 0,   ///< 1 on a wall
    kBlockPlane,      ///< 1 on a block
    kBombTimerPlane,  ///< ticks left before the bomb on the tile blasts (as listed in BOMBS), 0 without a bomb
    kSelfPlane,       ///< 1 on the player's own tile while it is alive
    kFirstOtherPlane, ///< then one plane per other player, in turn order after self
    kDangerPlane = kFirstOtherPlane + Arena::kMaxPlayers - 1,  ///< optional: see EncodeObservation
};

/// Planes per observation, with or without the danger plane.
constexpr int PlaneCount(bool danger) { return danger ? kDangerPlane + 1 : kDangerPlane; }

/// The action codes of the environments: the engine's actions in their order.
inline constexpr int kActionCount = 6;

/// Writes player `id`'s view of `state` into `out` (PlaneCount(danger) planes).
/// It uses only what the player is sent each tick: the map rows, its own tile,
/// the other alive players and the bombs with their timers. The other player k
/// places (k = 1 .. players - 1) hold player ((id - 1 + k) mod players) + 1, so
/// every seat sees the next one to move after it in the first of them. The
/// danger plane holds, per tile, the ticks until the first blast reaches it
/// (1 for a blast at the end of this tick), chains included, with the blocks as
/// they stand now; 0 where no known bomb reaches. `reach` is the blast's reach,
/// which a bot is not sent. Values above 255 are cut to 255.
void EncodeObservation(const Arena::GameState& state, int id, int reach, bool danger, std::uint8_t* out);

/// Writes 1 for each action the rules would accept from player `id` this tick
/// and 0 for the others, into out[kActionCount]: staying always, a move onto an
/// open tile, a bomb where none lies while the player's own live bombs are
/// fewer than `maxBombs`. A dead player may only stay.
void EncodeActionMask(const Arena::GameState& state, int id, int maxBombs, std::int8_t* out);

}  // namespace ArenaEnv
