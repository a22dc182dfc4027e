#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Arena {

/// The characters a map is made of, as they appear in the MAP rows a bot receives.
inline constexpr char kWall = '+';
inline constexpr char kBlock = '#';
inline constexpr char kFloor = '.';

/// Players per match.
inline constexpr int kMinPlayers = 2;
inline constexpr int kMaxPlayers = 4;

/// Map sides the arena accepts, generated or drawn. The upper bound keeps a map
/// message far below what a bot is expected to buffer.
inline constexpr int kMinMapSide = 3;
inline constexpr int kMaxMapSide = 1000;

/// A tile coordinate: x is the column from the left, y the row from the top.
struct Position {
    int x = 0;
    int y = 0;

    friend constexpr bool operator==(const Position&, const Position&) = default;
};

/// One action a player can take in a tick. NONE means the player sent nothing.
enum class Action { NONE, UP, DOWN, LEFT, RIGHT, BOMB };

/// The protocol word of an action ("UP", ..., "BOMB"); empty for NONE.
const char* ActionName(Action action);

/// Parses a protocol word; std::nullopt for anything but the five action words.
std::optional<Action> ParseAction(const std::string& word);

/// How the actions of one tick are applied.
enum class ActionOrder {
    /// Every action is judged against the state at the start of the tick, so no
    /// player id moves first: the rule the arena plays, and replays from version 3 on.
    SIMULTANEOUS,
    /// One player after the other in id order, each seeing the moves and bombs
    /// of the lower ids: the rule replays of versions 1 and 2 were played under.
    BY_ID,
};

/// The rules that shape a round, fixed for the whole match.
struct Rules {
    int bombTimer = 8;   ///< ticks from laying a bomb to its blast, at least 1
    int blast = 2;       ///< tiles a blast reaches in each direction, at least 0
    int maxBombs = 1;    ///< live bombs a player may have at once, at least 1
    int maxTicks = 600;  ///< ticks before a round ends in a draw, at least 1
    ActionOrder actionOrder = ActionOrder::SIMULTANEOUS;
};

/// Checks rules from outside; returns an empty string when they are usable,
/// otherwise a one-line reason naming the offending value.
std::string ValidateRules(const Rules& rules);

/// A map before a round: tiles and spawn tiles in spawn order (spawn 0 first).
struct MapLayout {
    int width = 0;
    int height = 0;
    std::string tiles;  ///< width * height characters, row 0 first, only kWall/kBlock/kFloor
    std::vector<Position> spawns;

    /// The rows as the MAP block shows them.
    std::vector<std::string> Rows() const;
};

struct PlayerState {
    int id = 0;  ///< 1 to 4, fixed for the match
    Position position;
    bool alive = false;

    friend bool operator==(const PlayerState&, const PlayerState&) = default;
};

struct Bomb {
    Position position;
    int timer = 0;  ///< ticks left before it explodes, as the bots see it next tick
    int owner = 0;  ///< id of the player who laid it

    friend bool operator==(const Bomb&, const Bomb&) = default;
};

/// Everything the rules need to play the next tick of a round.
struct GameState {
    int width = 0;
    int height = 0;
    std::string tiles;                 ///< width * height characters, row 0 first
    std::vector<PlayerState> players;  ///< players[i] has id i + 1, dead or alive
    std::vector<Bomb> bombs;           ///< in the order they were laid
    int round = 0;
    int tick = 0;  ///< ticks already played in this round

    bool Inside(Position position) const;
    /// The place of an inside position in `tiles`, and the position at a place.
    int IndexOf(Position position) const { return position.y * width + position.x; }
    Position PositionOf(int index) const { return {index % width, index / width}; }
    /// The tile at a position; kWall outside the map, so the edge acts as a wall.
    char TileAt(Position position) const;
    /// The bomb on a tile, or nullptr when there is none.
    const Bomb* BombAt(Position position) const;
    /// The alive player on a tile, or nullptr when there is none.
    const PlayerState* PlayerAt(Position position) const;
    /// Whether a move may end on a tile: floor with no bomb and no alive player.
    bool IsOpen(Position position) const;
    /// The live bombs of the player with this id.
    int BombsOf(int id) const;
    int AliveCount() const;
    std::vector<std::string> Rows() const;

    friend bool operator==(const GameState&, const GameState&) = default;
};

}  // namespace Arena
