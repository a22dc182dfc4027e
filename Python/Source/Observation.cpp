/*
 * Turns a game state into the byte planes and the action mask for one player. EncodeObservation
 * writes the wall and block planes whole, clears the rest, then marks bombs and living players,
 * and on request lets EncodeDanger fill the last plane, which must be zero by then.
 * EncodeActionMask works on its own from the same state. Both find the player at id - 1, so
 * players must be stored in id order from 1.
 */
#include "Observation.h"

#include "Engine/GameEngine.h"
#include "Players/PlayerView.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <vector>

namespace ArenaEnv {

namespace {

// Without the clamp a timer of 300 would wrap to 44 and look near; it becomes 255.
std::uint8_t Clip(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// Each bomb blasts at its own timer or at the first blast that covers it,
// whichever comes first, so the bombs are settled in order of their blast
// time, as the engine's chain reaction would set them off.
void EncodeDanger(const Arena::GameState& state, int reach, std::uint8_t* plane) {
    const std::size_t count = state.bombs.size();
    std::vector<int> blastAt(count);
    std::vector<bool> settled(count, false);
    for (std::size_t b = 0; b < count; ++b) {
        blastAt[b] = state.bombs[b].timer;
    }
    // Each pass settles one bomb, so a `next` is always found. Say bombs have timers 5 and 2 and
    // the second reaches the first: the second settles at 2 and lowers the other to 2, whose tiles
    // then get 2 as well.
    for (std::size_t round = 0; round < count; ++round) {
        std::size_t next = count;
        for (std::size_t b = 0; b < count; ++b) {
            if (!settled[b] && (next == count || blastAt[b] < blastAt[next])) {
                next = b;
            }
        }
        settled[next] = true;
        const int time = blastAt[next];
        for (Arena::Position tile : Arena::GameEngine::BlastTiles(state, state.bombs[next].position, reach)) {
            std::uint8_t& cell = plane[state.IndexOf(tile)];
            // 0 means no blast so far, so it cannot be compared as a time.
            if (cell == 0 || cell > time) {
                cell = Clip(time);
            }
            for (std::size_t b = 0; b < count; ++b) {
                if (!settled[b] && state.bombs[b].position == tile) {
                    blastAt[b] = std::min(blastAt[b], time);
                }
            }
        }
    }
}

}  // namespace

void EncodeObservation(const Arena::GameState& state, int id, int reach, bool danger, std::uint8_t* out) {
    const std::size_t area = static_cast<std::size_t>(state.width) * static_cast<std::size_t>(state.height);
    // The tile planes are written whole; the rest starts empty. Plain loops
    // over bytes, which the compiler turns into vector compares.
    const char* tiles = state.tiles.data();
    std::uint8_t* walls = out + area * kWallPlane;
    std::uint8_t* blocks = out + area * kBlockPlane;
    for (std::size_t index = 0; index < area; ++index) {
        walls[index] = tiles[index] == Arena::kWall;
    }
    for (std::size_t index = 0; index < area; ++index) {
        blocks[index] = tiles[index] == Arena::kBlock;
    }
    // Must come before the marks below, which set single tiles and rely on zeros elsewhere.
    std::memset(out + area * kBombTimerPlane, 0, area * static_cast<std::size_t>(PlaneCount(danger) - kBombTimerPlane));
    std::uint8_t* timers = out + area * kBombTimerPlane;
    for (const Arena::Bomb& bomb : state.bombs) {
        timers[state.IndexOf(bomb.position)] = Clip(bomb.timer);
    }
    const int players = static_cast<int>(state.players.size());
    for (int k = 0; k < players; ++k) {
        // For id 3 of 4 players, k = 0, 1, 2, 3 picks indices 2, 3, 0, 1. A dead player keeps its
        // plane, left empty, so the others do not shift.
        const Arena::PlayerState& player = state.players[static_cast<std::size_t>((id - 1 + k) % players)];
        if (player.alive) {
            out[area * static_cast<std::size_t>(kSelfPlane + k) + static_cast<std::size_t>(state.IndexOf(player.position))] = 1;
        }
    }
    if (danger) {
        EncodeDanger(state, reach, out + area * kDangerPlane);
    }
}

void EncodeActionMask(const Arena::GameState& state, int id, int maxBombs, std::int8_t* out) {
    const Arena::PlayerState& player = state.players[static_cast<std::size_t>(id - 1)];
    out[static_cast<int>(Arena::Action::NONE)] = 1;
    for (std::size_t move = 0; move < std::size(Arena::kMoves); ++move) {
        out[static_cast<int>(Arena::kMoves[move])] = player.alive && state.IsOpen(Arena::Step(player.position, move));
    }
    out[static_cast<int>(Arena::Action::BOMB)] =
        player.alive && state.BombAt(player.position) == nullptr && state.BombsOf(id) < maxBombs;
}

}  // namespace ArenaEnv
