/*
 * Copies a game state into what one player may see, then answers questions about tiles from that
 * copy alone. The movement test builds on the tile, bomb and player lookups. The record of own
 * bombs is checked against each new view, as bombs leave it without notice.
 */
#include "Players/PlayerView.h"

#include <algorithm>

namespace Arena {

char PlayerView::TileAt(Position position) const {
    // Off-map tiles read as walls, so callers may step over the edge unchecked.
    if (position.x < 0 || position.y < 0 || position.x >= width || position.y >= height) {
        return kWall;
    }
    // Row by row: at width 13, tile (2, 1) is character 15.
    return tiles[static_cast<std::size_t>(position.y) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(position.x)];
}

PlayerView MakePlayerView(const GameState& state, int id) {
    PlayerView view;
    view.width = state.width;
    view.height = state.height;
    view.tiles = state.tiles;
    for (const PlayerState& player : state.players) {
        if (player.id == id) {
            // The player's own position is filled in even when it is dead; dead others are left
            // out.
            view.self = player.position;
        } else if (player.alive) {
            view.others.push_back({player.id, player.position});
        }
    }
    for (const Bomb& bomb : state.bombs) {
        view.bombs.push_back({bomb.position, bomb.timer});
    }
    return view;
}

Position Step(Position position, std::size_t direction) {
    return {position.x + kSteps[direction].x, position.y + kSteps[direction].y};
}

bool HasBomb(const PlayerView& view, Position position) {
    return std::any_of(view.bombs.begin(), view.bombs.end(),
                       [&](const PlayerView::BombInfo& bomb) { return bomb.position == position; });
}

bool HasOther(const PlayerView& view, Position position) {
    return std::any_of(view.others.begin(), view.others.end(),
                       [&](const PlayerView::Other& other) { return other.position == position; });
}

bool Enterable(const PlayerView& view, Position position) {
    return view.TileAt(position) == kFloor && !HasBomb(view, position) && !HasOther(view, position);
}

bool OwnBombs::Owns(Position position) const {
    return std::find(m_positions.begin(), m_positions.end(), position) != m_positions.end();
}

void OwnBombs::Refresh(const PlayerView& view) {
    // Call this before recording a new bomb: the current view does not list it yet, so it would be
    // forgotten at once.
    std::erase_if(m_positions, [&](Position position) { return !HasBomb(view, position); });
}

}  // namespace Arena
