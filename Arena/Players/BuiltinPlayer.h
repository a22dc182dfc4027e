#pragma once

#include "Players/PlayerView.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace Arena {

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
