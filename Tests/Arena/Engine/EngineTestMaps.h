#pragma once

#include "Engine/GameEngine.h"
#include "Engine/GameState.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Arena {

// Test failures name actions instead of dumping bytes.
inline void PrintTo(Action action, std::ostream* out) {
    *out << (action == Action::NONE ? "NONE" : ActionName(action));
}

}  // namespace Arena

namespace ArenaTest {

// A state drawn as text, one row per line: '+', '#', '.', digits 1-4 for alive
// players (every id up to the highest drawn one must be drawn), 'a'..'i' for a
// bomb of player 1 with timer 1..9 and 'A'..'I' for one of player 2.
inline Arena::GameState Draw(std::string_view text) {
    Arena::GameState state;
    std::vector<std::string> rows;
    std::string row;
    for (char c : text) {
        if (c == '\n') {
            rows.push_back(row);
            row.clear();
        } else {
            row += c;
        }
    }
    if (!row.empty()) {
        rows.push_back(row);
    }
    state.height = static_cast<int>(rows.size());
    state.width = static_cast<int>(rows.front().size());
    std::vector<Arena::Position> players(4);
    int highest = 0;
    for (int y = 0; y < state.height; ++y) {
        if (static_cast<int>(rows[static_cast<std::size_t>(y)].size()) != state.width) {
            throw std::invalid_argument("ragged test map");
        }
        for (int x = 0; x < state.width; ++x) {
            char c = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            char tile = Arena::kFloor;
            if (c == Arena::kWall || c == Arena::kBlock) {
                tile = c;
            } else if (c >= '1' && c <= '4') {
                players[static_cast<std::size_t>(c - '1')] = {x, y};
                highest = std::max(highest, c - '0');
            } else if (c >= 'a' && c <= 'i') {
                state.bombs.push_back({{x, y}, c - 'a' + 1, 1});
            } else if (c >= 'A' && c <= 'I') {
                state.bombs.push_back({{x, y}, c - 'A' + 1, 2});
            } else if (c != Arena::kFloor) {
                throw std::invalid_argument(std::string("unknown test map character ") + c);
            }
            state.tiles += tile;
        }
    }
    for (int id = 1; id <= highest; ++id) {
        state.players.push_back({id, players[static_cast<std::size_t>(id - 1)], true});
    }
    return state;
}

// The state's tiles with `mark` on the given positions, rows joined by '\n'.
inline std::string Render(const Arena::GameState& state, const std::vector<Arena::Position>& marks, char mark = 'x') {
    std::string tiles = state.tiles;
    for (Arena::Position p : marks) {
        tiles[static_cast<std::size_t>(p.y * state.width + p.x)] = mark;
    }
    std::string text;
    for (int y = 0; y < state.height; ++y) {
        text += tiles.substr(static_cast<std::size_t>(y * state.width), static_cast<std::size_t>(state.width));
        text += '\n';
    }
    return text;
}

inline Arena::Rules TestRules(int blast = 2, int bombTimer = 8, int maxBombs = 1, int maxTicks = 600) {
    Arena::Rules rules;
    rules.blast = blast;
    rules.bombTimer = bombTimer;
    rules.maxBombs = maxBombs;
    rules.maxTicks = maxTicks;
    return rules;
}

}  // namespace ArenaTest
