/*
 * Answers questions about a board without changing it, and turns actions, rule errors and tile
 * rows into text. Tiles lie row by row in one string, with bombs and players in lists beside it,
 * so a lookup by position indexes the string or scans a list. IsOpen joins the three lookups into
 * the test the engine applies to moves.
 */
#include "Engine/GameState.h"

#include "Engine/RuleKnobs.h"

#include <algorithm>

namespace Arena {

namespace {

// Row y starts at y * width; a string too short for that makes substr throw.
std::vector<std::string> SplitRows(const std::string& tiles, int width, int height) {
    std::vector<std::string> rows;
    rows.reserve(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        rows.push_back(tiles.substr(static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                                    static_cast<std::size_t>(width)));
    }
    return rows;
}

}  // namespace

const char* ActionName(Action action) {
    switch (action) {
        case Action::UP:
            return "UP";
        case Action::DOWN:
            return "DOWN";
        case Action::LEFT:
            return "LEFT";
        case Action::RIGHT:
            return "RIGHT";
        case Action::BOMB:
            return "BOMB";
        case Action::NONE:
            break;
    }
    return "";
}

// Matches exactly, case included, against ActionName, so both directions share one spelling; NONE
// is not tried.
std::optional<Action> ParseAction(const std::string& word) {
    for (Action action : {Action::UP, Action::DOWN, Action::LEFT, Action::RIGHT, Action::BOMB}) {
        if (word == ActionName(action)) {
            return action;
        }
    }
    return std::nullopt;
}

std::string ValidateRules(const Rules& rules) {
    // Stops at the first knob below its minimum, so knob order decides which one is reported.
    for (const RuleKnob& knob : RuleKnobsInDeclaredOrder()) {
        if (rules.*knob.member < knob.low) {
            return std::string(knob.name) + " must be at least " + std::to_string(knob.low) + ", got " +
                   std::to_string(rules.*knob.member);
        }
    }
    return {};
}

std::vector<std::string> MapLayout::Rows() const {
    return SplitRows(tiles, width, height);
}

bool GameState::Inside(Position position) const {
    return position.x >= 0 && position.y >= 0 && position.x < width && position.y < height;
}

char GameState::TileAt(Position position) const {
    // Must come before the indexing: at width 5, (-1, 2) would read index 9, the end of row 1.
    if (!Inside(position)) {
        return kWall;
    }
    return tiles[static_cast<std::size_t>(position.y) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(position.x)];
}

// Points into `bombs`, so laying or removing bombs can invalidate it.
const Bomb* GameState::BombAt(Position position) const {
    auto found = std::find_if(bombs.begin(), bombs.end(), [&](const Bomb& bomb) { return bomb.position == position; });
    return found == bombs.end() ? nullptr : &*found;
}

const PlayerState* GameState::PlayerAt(Position position) const {
    // The dead keep their last position, so without the alive test they would still block it.
    auto found = std::find_if(players.begin(), players.end(),
                              [&](const PlayerState& player) { return player.alive && player.position == position; });
    return found == players.end() ? nullptr : &*found;
}

bool GameState::IsOpen(Position position) const {
    return TileAt(position) == kFloor && BombAt(position) == nullptr && PlayerAt(position) == nullptr;
}

// Exploding bombs count until Blast removes them, after the tick's actions, so their owner regains
// the slot next tick.
int GameState::BombsOf(int id) const {
    return static_cast<int>(
        std::count_if(bombs.begin(), bombs.end(), [&](const Bomb& bomb) { return bomb.owner == id; }));
}

int GameState::AliveCount() const {
    return static_cast<int>(
        std::count_if(players.begin(), players.end(), [](const PlayerState& player) { return player.alive; }));
}

std::vector<std::string> GameState::Rows() const {
    return SplitRows(tiles, width, height);
}

}  // namespace Arena
