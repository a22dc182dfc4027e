#include "Engine/GameEngine.h"

#include <Marten/Assert.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace Arena {

namespace {

Position Moved(Position position, Action action) {
    switch (action) {
        case Action::UP:
            return {position.x, position.y - 1};
        case Action::DOWN:
            return {position.x, position.y + 1};
        case Action::LEFT:
            return {position.x - 1, position.y};
        case Action::RIGHT:
            return {position.x + 1, position.y};
        case Action::NONE:
        case Action::BOMB:
            break;
    }
    return position;
}

bool IsMove(Action action) {
    return action == Action::UP || action == Action::DOWN || action == Action::LEFT || action == Action::RIGHT;
}

/// Whether the tile would take a player if no player were on the board.
bool IsOpenButForPlayers(const GameState& state, Position position) {
    return state.TileAt(position) == kFloor && state.BombAt(position) == nullptr;
}

Action ActionOf(const TickInput& input, std::size_t playerIndex) {
    return playerIndex < input.actions.size() ? input.actions[playerIndex] : Action::NONE;
}

// Keeps the first entry for each tile, so when several blasts reach a tile in one
// tick the credit goes to the bomb that exploded first: bombs whose timer ran
// out, in the order they were laid, then the bombs they set off, in chain order.
void SortFirstPerTile(std::vector<std::pair<int, int>>& tileOwners) {
    std::stable_sort(tileOwners.begin(), tileOwners.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    tileOwners.erase(std::unique(tileOwners.begin(), tileOwners.end(),
                                 [](const auto& a, const auto& b) { return a.first == b.first; }),
                     tileOwners.end());
}

int OwnerAt(const std::vector<std::pair<int, int>>& sortedTileOwners, int index) {
    auto found = std::lower_bound(sortedTileOwners.begin(), sortedTileOwners.end(), index,
                                  [](const auto& entry, int value) { return entry.first < value; });
    if (found == sortedTileOwners.end() || found->first != index) {
        return 0;
    }
    return found->second;
}

/// The players who left before the tick are out of the round, as if dead by no one's bomb.
void RemoveLeaving(GameState& state, const TickInput& input, TickEvents& events) {
    for (int id : input.leaving) {
        if (id >= 1 && id <= static_cast<int>(state.players.size())) {
            PlayerState& player = state.players[static_cast<std::size_t>(id - 1)];
            if (player.alive) {
                player.alive = false;
                events.deaths.push_back({id, std::nullopt});
            }
        }
    }
}

/// (2) Timers; bombs laid in this tick keep their full timer. Returns the
/// bombs whose timer ran out, marked in `exploded` too.
std::vector<std::size_t> AdvanceTimers(GameState& state, std::size_t bombsBeforeTick, std::vector<bool>& exploded) {
    std::vector<std::size_t> exploding;
    for (std::size_t b = 0; b < bombsBeforeTick; ++b) {
        if (--state.bombs[b].timer <= 0) {
            exploding.push_back(b);
            exploded[b] = true;
        }
    }
    return exploding;
}

/// (3) Blasts, chains included. Blocks are cleared only after every blast of
/// the tick is known, so a block shields what lies behind it from all of them
/// and the order the bombs are handled in cannot change the result. Returns
/// the covered tiles with the owner of the bomb that reached each first.
std::vector<std::pair<int, int>> Blast(GameState& state, int reach, std::vector<std::size_t>& exploding,
                                       std::vector<bool>& exploded, TickEvents& events) {
    std::vector<std::pair<int, int>> covered;
    std::vector<std::pair<int, int>> destroyed;
    for (std::size_t next = 0; next < exploding.size(); ++next) {
        const Bomb bomb = state.bombs[exploding[next]];
        for (Position tile : GameEngine::BlastTiles(state, bomb.position, reach)) {
            int index = state.IndexOf(tile);
            covered.emplace_back(index, bomb.owner);
            if (state.TileAt(tile) == kBlock) {
                destroyed.emplace_back(index, bomb.owner);
            }
            for (std::size_t b = 0; b < state.bombs.size(); ++b) {
                if (!exploded[b] && state.bombs[b].position == tile) {
                    exploded[b] = true;
                    exploding.push_back(b);
                }
            }
        }
    }
    SortFirstPerTile(covered);
    SortFirstPerTile(destroyed);
    for (const auto& [index, owner] : destroyed) {
        state.tiles[static_cast<std::size_t>(index)] = kFloor;
        events.blocksDestroyed.push_back({state.PositionOf(index), owner});
    }
    events.blasts.reserve(covered.size());
    for (const auto& entry : covered) {
        events.blasts.push_back(state.PositionOf(entry.first));
    }
    std::size_t kept = 0;
    for (std::size_t b = 0; b < state.bombs.size(); ++b) {
        if (!exploded[b]) {
            state.bombs[kept++] = state.bombs[b];
        }
    }
    state.bombs.resize(kept);
    return covered;
}

/// (4) Deaths: every living player on a covered tile, killed by the owner of
/// the bomb that reached it first; the tick's deaths in id order.
void KillCovered(GameState& state, const std::vector<std::pair<int, int>>& covered, TickEvents& events) {
    if (!covered.empty()) {
        for (PlayerState& player : state.players) {
            if (!player.alive) {
                continue;
            }
            int owner = OwnerAt(covered, state.IndexOf(player.position));
            if (owner != 0) {
                player.alive = false;
                events.deaths.push_back({player.id, owner});
            }
        }
    }
    std::stable_sort(events.deaths.begin(), events.deaths.end(),
                     [](const Death& a, const Death& b) { return a.id < b.id; });
}

}  // namespace

GameEngine::GameEngine(const Rules& rules) : m_rules(rules) {
    std::string reason = ValidateRules(rules);
    if (!reason.empty()) {
        throw std::invalid_argument(reason);
    }
}

GameState GameEngine::StartRound(const MapLayout& map, int round, const std::vector<bool>& joined) const {
    int playerCount = static_cast<int>(joined.size());
    if (playerCount < kMinPlayers || playerCount > kMaxPlayers) {
        throw std::invalid_argument("a match needs 2 to 4 players, got " + std::to_string(playerCount));
    }
    if (round < 0) {
        throw std::invalid_argument("round numbers start at 0, got " + std::to_string(round));
    }
    if (map.width < 1 || map.height < 1 ||
        map.tiles.size() != static_cast<std::size_t>(map.width) * static_cast<std::size_t>(map.height)) {
        throw std::invalid_argument("the map's tiles do not match its size");
    }
    if (static_cast<int>(map.spawns.size()) < playerCount) {
        throw std::invalid_argument("the map has " + std::to_string(map.spawns.size()) + " spawns for " +
                                    std::to_string(playerCount) + " players");
    }

    GameState state;
    state.width = map.width;
    state.height = map.height;
    state.tiles = map.tiles;
    state.round = round;
    for (Position spawn : map.spawns) {
        if (state.TileAt(spawn) != kFloor) {
            throw std::invalid_argument("spawn (" + std::to_string(spawn.x) + ", " + std::to_string(spawn.y) +
                                        ") is not a floor tile");
        }
    }
    for (int i = 0; i < playerCount; ++i) {
        PlayerState player;
        player.id = i + 1;
        player.position = map.spawns[static_cast<std::size_t>((i + round % playerCount) % playerCount)];
        player.alive = joined[static_cast<std::size_t>(i)];
        state.players.push_back(player);
    }
    return state;
}

TickEvents GameEngine::Step(GameState& state, const TickInput& input) const {
    // A state comes from StartRound and the ticks after it; one that breaks
    // these is a caller's bug, not outside input.
    MARTEN_ASSERT(state.tiles.size() == static_cast<std::size_t>(state.width) * static_cast<std::size_t>(state.height));
    MARTEN_ASSERT(std::all_of(state.players.begin(), state.players.end(), [&](const PlayerState& player) {
        return &player - state.players.data() == player.id - 1 && (!player.alive || state.Inside(player.position));
    }));
    TickEvents events;
    if (IsRoundOver(state)) {
        events.tick = state.tick;
        events.roundOver = true;
        events.winner = Winner(state);
        return events;
    }
    ++state.tick;
    events.tick = state.tick;
    RemoveLeaving(state, input, events);

    // (1) Actions.
    const std::size_t bombsBeforeTick = state.bombs.size();
    if (m_rules.actionOrder == ActionOrder::BY_ID) {
        ApplyActionsById(state, input, events);
    } else {
        ApplyActionsSimultaneously(state, input, events);
    }
    // (2) Timers, (3) blasts, (4) deaths.
    std::vector<bool> exploded(state.bombs.size(), false);
    std::vector<std::size_t> exploding = AdvanceTimers(state, bombsBeforeTick, exploded);
    const std::vector<std::pair<int, int>> covered = Blast(state, m_rules.blast, exploding, exploded, events);
    KillCovered(state, covered, events);

    // (5) Round end.
    events.roundOver = IsRoundOver(state);
    events.winner = Winner(state);
    return events;
}

bool GameEngine::CanLayBomb(const GameState& state, const PlayerState& player) const {
    return state.BombAt(player.position) == nullptr && state.BombsOf(player.id) < m_rules.maxBombs;
}

void GameEngine::ApplyActionsById(GameState& state, const TickInput& input, TickEvents& events) const {
    // A later player sees the moves and bombs of earlier ones.
    for (std::size_t i = 0; i < state.players.size(); ++i) {
        PlayerState& player = state.players[i];
        const Action action = ActionOf(input, i);
        if (!player.alive || action == Action::NONE) {
            continue;
        }
        bool valid = false;
        bool blocked = false;
        if (IsMove(action)) {
            const Position target = Moved(player.position, action);
            valid = state.IsOpen(target);
            blocked = !valid && IsOpenButForPlayers(state, target);
            if (valid) {
                player.position = target;
            }
        } else {
            valid = CanLayBomb(state, player);
            if (valid) {
                state.bombs.push_back({player.position, m_rules.bombTimer, player.id});
                events.bombsLaid.push_back({player.id, player.position});
            }
        }
        events.actions.push_back({player.id, action, valid, blocked});
    }
}

void GameEngine::ApplyActionsSimultaneously(GameState& state, const TickInput& input, TickEvents& events) const {
    // Every action is judged against the state as the tick found it, so the
    // result cannot depend on which player is handled first:
    // - a tile its player leaves in this tick is still taken (swaps and trains
    //   of players stay put), since whether the leaver gets away is decided in
    //   the same instant; one who left the match this tick is already gone;
    // - a bomb laid in this tick lies on its layer's tile, which no one else
    //   can enter anyway, and a bomb that explodes in this tick still blocks;
    // - players entering the same tile all stay: no one has the better claim.
    const std::size_t count = state.players.size();
    std::vector<Action> actions(count, Action::NONE);
    std::vector<Position> targets(count);
    std::vector<bool> valid(count, false);
    std::vector<bool> held(count, false);
    for (std::size_t i = 0; i < count; ++i) {
        const PlayerState& player = state.players[i];
        if (!player.alive) {
            continue;
        }
        actions[i] = ActionOf(input, i);
        if (IsMove(actions[i])) {
            targets[i] = Moved(player.position, actions[i]);
            valid[i] = state.IsOpen(targets[i]);
            held[i] = !valid[i] && IsOpenButForPlayers(state, targets[i]);
        } else if (actions[i] == Action::BOMB) {
            valid[i] = CanLayBomb(state, player);
        }
    }
    std::vector<bool> contested(count, false);
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = i + 1; j < count; ++j) {
            if (valid[i] && valid[j] && IsMove(actions[i]) && IsMove(actions[j]) && targets[i] == targets[j]) {
                contested[i] = contested[j] = true;
            }
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        PlayerState& player = state.players[i];
        if (actions[i] == Action::NONE) {
            continue;
        }
        const bool applied = valid[i] && !contested[i];
        if (applied && IsMove(actions[i])) {
            player.position = targets[i];
        } else if (applied) {
            state.bombs.push_back({player.position, m_rules.bombTimer, player.id});
            events.bombsLaid.push_back({player.id, player.position});
        }
        events.actions.push_back({player.id, actions[i], applied, held[i] || contested[i]});
    }
}

bool GameEngine::IsRoundOver(const GameState& state) const {
    return state.AliveCount() <= 1 || state.tick >= m_rules.maxTicks;
}

std::optional<int> GameEngine::Winner(const GameState& state) const {
    if (!IsRoundOver(state) || state.AliveCount() != 1) {
        return std::nullopt;
    }
    for (const PlayerState& player : state.players) {
        if (player.alive) {
            return player.id;
        }
    }
    return std::nullopt;
}

std::vector<Position> GameEngine::BlastTiles(const GameState& state, Position origin, int reach) {
    std::vector<Position> tiles{origin};
    static constexpr Position kDirections[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (Position direction : kDirections) {
        for (int step = 1; step <= reach; ++step) {
            Position tile{origin.x + direction.x * step, origin.y + direction.y * step};
            char kind = state.TileAt(tile);
            if (kind == kWall) {
                break;
            }
            tiles.push_back(tile);
            if (kind == kBlock) {
                break;
            }
        }
    }
    return tiles;
}

}  // namespace Arena
