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

/// Engine ticks the `search` player may simulate per decision: the default
/// keeps a decision on the default map near a millisecond, the least still
/// looks one action ahead, the most keeps a decision well inside a 100 ms tick.
inline constexpr int kDefaultSearchBudget = 1000;
inline constexpr int kMinSearchBudget = 200;
inline constexpr int kMaxSearchBudget = 20000;

/// Whether `spec` names a built-in player of the registry, with settings it takes if any.
bool IsBuiltinPlayer(std::string_view spec);

/// Creates the built-in named `spec`, seeded from the match seed and its id so
/// that every player draws its own numbers; nullptr for any other spec.
/// `searchBudget` is the `search` player's budget in engine ticks per decision
/// where the spec sets none ("search:budget=200" does).
std::unique_ptr<BuiltinPlayer> MakeBuiltinPlayer(std::string_view spec, const Rules& rules, std::uint64_t matchSeed,
                                                 int id, int searchBudget = kDefaultSearchBudget);

}  // namespace Arena
