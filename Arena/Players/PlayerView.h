#pragma once

#include "Engine/GameState.h"

#include <cstddef>
#include <string>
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

/// The moves in the order the players try them, and the step each one takes.
inline constexpr Action kMoves[] = {Action::UP, Action::DOWN, Action::LEFT, Action::RIGHT};
inline constexpr Position kSteps[] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};

/// The tile one step from position in direction (an index into kMoves).
Position Step(Position position, std::size_t direction);
/// Whether the view lists a bomb on the tile.
bool HasBomb(const PlayerView& view, Position position);
/// Whether another alive player stands on the tile.
bool HasOther(const PlayerView& view, Position position);
/// Whether a move onto the tile would be accepted this tick, as far as the view tells.
bool Enterable(const PlayerView& view, Position position);

/// A bot is not told who laid a bomb, so a built-in remembers where it laid its own.
class OwnBombs {
public:
    /// Forgets the bombs the view no longer lists.
    void Refresh(const PlayerView& view);
    int Count() const { return static_cast<int>(m_positions.size()); }
    bool Owns(Position position) const;
    void Laid(Position position) { m_positions.push_back(position); }
    void Clear() { m_positions.clear(); }

private:
    std::vector<Position> m_positions;
};

}  // namespace Arena
