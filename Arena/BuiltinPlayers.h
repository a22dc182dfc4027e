#pragma once

#include "GameState.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Arena {

/// What a connected bot learns at the start of a tick, nothing more.
struct PlayerView {
    int width = 0;
    int height = 0;
    std::string tiles;  ///< the MAP rows concatenated, row 0 first
    Position self;
    struct Other {
        int id = 0;
        Position position;
    };
    std::vector<Other> others;  ///< the other alive players
    struct BombInfo {
        Position position;
        int timer = 0;  ///< ticks left before it explodes, as listed in BOMBS
    };
    std::vector<BombInfo> bombs;

    /// kWall outside the map.
    char TileAt(Position position) const;
};

/// The view of player `id` on `state`, as the tick's message would show it.
PlayerView MakePlayerView(const GameState& state, int id);

/// A player that lives inside the arena. It decides only from the view and the
/// rules, which every bot may assume, and draws its randomness from its own seed.
class BuiltinPlayer {
public:
    virtual ~BuiltinPlayer() = default;
    /// Called once per tick while the player is alive.
    virtual Action Decide(const PlayerView& view) = 0;
    /// Called between rounds; forgets what belonged to the finished round.
    virtual void OnRoundEnd() {}
};

/// Whether `spec` names a built-in player ("idle", "random", "simple").
bool IsBuiltinPlayer(std::string_view spec);

/// Creates the built-in named `spec`, seeded from the match seed and its id so
/// that every player draws its own numbers; nullptr for any other spec.
std::unique_ptr<BuiltinPlayer> MakeBuiltinPlayer(std::string_view spec, const Rules& rules, std::uint64_t matchSeed,
                                                 int id);

}  // namespace Arena
