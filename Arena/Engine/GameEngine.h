#pragma once

#include "Engine/GameState.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Arena {

/// What the server hands the engine for one tick.
struct TickInput {
    /// actions[i] is the first action player id i + 1 sent this tick (NONE when it
    /// sent none); missing entries count as NONE, actions of dead players are ignored.
    std::vector<Action> actions;
    /// Players that disconnected (or were disconnected) this tick: they die before
    /// any action is applied, killed by no one.
    std::vector<int> leaving;
};

/// An action as it was applied; invalid ones changed nothing.
struct AppliedAction {
    int id = 0;
    Action action = Action::NONE;
    bool valid = true;
    /// A refused move whose tile was open but for a player holding it or
    /// another player stepping onto it: the board allowed it, the others did not.
    bool blocked = false;

    friend bool operator==(const AppliedAction&, const AppliedAction&) = default;
};

struct BombLaid {
    int owner = 0;
    Position position;

    friend bool operator==(const BombLaid&, const BombLaid&) = default;
};

struct BlockDestroyed {
    Position position;
    int by = 0;  ///< owner of the bomb whose blast destroyed it

    friend bool operator==(const BlockDestroyed&, const BlockDestroyed&) = default;
};

struct Death {
    int id = 0;
    /// Owner of the bomb whose blast killed the player (possibly the player itself);
    /// std::nullopt when it left the match.
    std::optional<int> by;

    friend bool operator==(const Death&, const Death&) = default;
};

/// Everything that happened in one tick, in the order the rules apply it.
struct TickEvents {
    int tick = 0;                        ///< the tick's number in its round, from 1
    std::vector<AppliedAction> actions;  ///< one per alive player that sent an action, in id order
    std::vector<BombLaid> bombsLaid;
    std::vector<Position> blasts;                 ///< every tile covered by a blast this tick, once, row by row
    std::vector<BlockDestroyed> blocksDestroyed;  ///< row by row
    std::vector<Death> deaths;                    ///< in id order
    bool roundOver = false;
    std::optional<int> winner;  ///< set only when the round is over and one player survived

    friend bool operator==(const TickEvents&, const TickEvents&) = default;
};

/// The rules of the game: deterministic, no clocks, no I/O. Everything a round
/// needs is in the GameState, so the same inputs always give the same ticks.
class GameEngine {
public:
    /// Throws std::invalid_argument (with the reason of ValidateRules) on unusable rules.
    explicit GameEngine(const Rules& rules);

    const Rules& GetRules() const { return m_rules; }

    /// The state before the first tick of round `round` (from 0): player i (index
    /// from 0) stands on spawn (i + round) mod playerCount, alive when joined[i].
    /// Throws std::invalid_argument when the player count (joined's size) is
    /// outside 2 to 4, the map has fewer spawns than players, a spawn is not a
    /// floor tile, the tiles do not match the size, or round is negative.
    GameState StartRound(const MapLayout& map, int round, const std::vector<bool>& joined) const;

    /// Plays one tick on `state` and reports what happened. A round that is
    /// already over is left unchanged and reported over again.
    TickEvents Step(GameState& state, const TickInput& input) const;

    /// Whether the round is over and who won (std::nullopt for a draw).
    bool IsRoundOver(const GameState& state) const;
    std::optional<int> Winner(const GameState& state) const;

    /// The tiles a bomb's blast would cover on this state, its own tile first,
    /// then each direction outwards (right, left, down, up); for built-in players too.
    static std::vector<Position> BlastTiles(const GameState& state, Position origin, int reach);

private:
    bool CanLayBomb(const GameState& state, const PlayerState& player) const;
    void ApplyActionsById(GameState& state, const TickInput& input, TickEvents& events) const;
    void ApplyActionsSimultaneously(GameState& state, const TickInput& input, TickEvents& events) const;

    Rules m_rules;
};

}  // namespace Arena
