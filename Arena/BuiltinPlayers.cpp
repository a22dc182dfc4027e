#include "BuiltinPlayers.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <limits>
#include <optional>
#include <queue>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace Arena {

namespace {

constexpr Action kMoves[] = {Action::UP, Action::DOWN, Action::LEFT, Action::RIGHT};
constexpr Position kSteps[] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};

std::uint64_t SplitMix64(std::uint64_t value) {
    value += 0x9e3779b97f4a7c15ULL;
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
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

// Whether a move onto the tile would be accepted this tick, as far as the view tells.
bool Enterable(const PlayerView& view, Position position) {
    return view.TileAt(position) == kFloor && !HasBomb(view, position) && !HasOther(view, position);
}

// A bot is not told who laid a bomb, so a built-in remembers where it laid its own.
class OwnBombs {
public:
    void Refresh(const PlayerView& view) {
        std::erase_if(m_positions, [&](Position position) { return !HasBomb(view, position); });
    }
    int Count() const { return static_cast<int>(m_positions.size()); }
    void Laid(Position position) { m_positions.push_back(position); }
    void Clear() { m_positions.clear(); }

private:
    std::vector<Position> m_positions;
};

class IdlePlayer : public BuiltinPlayer {
public:
    Action Decide(const PlayerView&) override { return Action::NONE; }
};

class RandomPlayer : public BuiltinPlayer {
public:
    RandomPlayer(const Rules& rules, std::uint64_t seed) : m_rules(rules), m_random(seed) {}

    Action Decide(const PlayerView& view) override {
        m_own.Refresh(view);
        bool canBomb = !HasBomb(view, view.self) && m_own.Count() < m_rules.maxBombs;
        if (canBomb && m_random() % kOneBombIn == 0) {
            m_own.Laid(view.self);
            return Action::BOMB;
        }
        std::vector<Action> legal;
        for (std::size_t d = 0; d < 4; ++d) {
            if (Enterable(view, Step(view.self, d))) {
                legal.push_back(kMoves[d]);
            }
        }
        if (legal.empty()) {
            return Action::NONE;
        }
        return legal[static_cast<std::size_t>(m_random() % legal.size())];
    }

    void OnRoundEnd() override { m_own.Clear(); }

private:
    static constexpr std::uint64_t kOneBombIn = 10;

    Rules m_rules;
    std::mt19937_64 m_random;
    OwnBombs m_own;
};

// Where and when the known bombs will blast. Times count actions from now: a
// tile with time t is covered at the end of the tick of this player's t-th
// action from now (a bomb listed with timer 1 blasts after the action sent now).
class BlastForecast {
public:
    struct PlannedBomb {
        Position position;
        int timer = 0;
    };

    BlastForecast(const PlayerView& view, int reach, const std::vector<PlannedBomb>& bombs) : m_view(view) {
        // Bombs go off in time order; a blast sets off every bomb it reaches at
        // its own time, and a block opens only for blasts strictly later than
        // the one that destroyed it, as the rules clear blocks after each tick.
        std::vector<int> times;
        std::unordered_map<int, std::size_t> bombAt;
        for (std::size_t b = 0; b < bombs.size(); ++b) {
            times.push_back(bombs[b].timer);
            bombAt[Index(bombs[b].position)] = b;
        }
        using Entry = std::pair<int, std::size_t>;
        std::priority_queue<Entry, std::vector<Entry>, std::greater<>> pending;
        for (std::size_t b = 0; b < bombs.size(); ++b) {
            pending.emplace(times[b], b);
        }
        std::vector<bool> done(bombs.size(), false);
        while (!pending.empty()) {
            const int time = pending.top().first;
            const std::size_t b = pending.top().second;
            pending.pop();
            if (done[b]) {
                continue;
            }
            done[b] = true;
            Position origin = bombs[b].position;
            m_clearedAt[Index(origin)] = time;
            auto cover = [&](Position tile) {
                AddDanger(tile, time);
                auto found = bombAt.find(Index(tile));
                if (found != bombAt.end() && !done[found->second] && times[found->second] > time) {
                    times[found->second] = time;
                    pending.emplace(time, found->second);
                }
            };
            cover(origin);
            for (std::size_t d = 0; d < 4; ++d) {
                Position tile = origin;
                for (int step = 1; step <= reach; ++step) {
                    tile = Step(tile, d);
                    char kind = view.TileAt(tile);
                    if (kind == kWall) {
                        break;
                    }
                    if (kind == kBlock && !BlockGoneBefore(tile, time)) {
                        cover(tile);
                        auto [gone, inserted] = m_blockGoneAt.emplace(Index(tile), time);
                        if (!inserted) {
                            gone->second = std::min(gone->second, time);
                        }
                        break;
                    }
                    cover(tile);
                }
            }
        }
    }

    int Index(Position position) const { return position.y * m_view.width + position.x; }
    int Horizon() const { return m_horizon; }

    bool DangerAt(Position position, int time) const {
        auto found = m_danger.find(Index(position));
        return found != m_danger.end() &&
               std::find(found->second.begin(), found->second.end(), time) != found->second.end();
    }

    bool Threatened(Position position) const { return m_danger.count(Index(position)) != 0; }

    // Safe to stand on from `time` on: no blast left to come.
    bool SafeFrom(Position position, int time) const {
        auto found = m_danger.find(Index(position));
        return found == m_danger.end() || *std::max_element(found->second.begin(), found->second.end()) < time;
    }

    // Whether the player can stand on the tile after its `time`-th action, walls,
    // blocks and bombs considered; bombs and blocks vanish with their blasts.
    bool Passable(Position position, int time) const {
        char kind = m_view.TileAt(position);
        if (kind == kWall) {
            return false;
        }
        if (kind == kBlock && !BlockGoneBefore(position, time)) {
            return false;
        }
        auto bomb = m_clearedAt.find(Index(position));
        return bomb == m_clearedAt.end() || bomb->second < time;
    }

    bool BlockScheduled(Position position) const { return m_blockGoneAt.count(Index(position)) != 0; }

private:
    bool BlockGoneBefore(Position position, int time) const {
        auto found = m_blockGoneAt.find(Index(position));
        return found != m_blockGoneAt.end() && found->second < time;
    }

    void AddDanger(Position position, int time) {
        std::vector<int>& times = m_danger[Index(position)];
        if (std::find(times.begin(), times.end(), time) == times.end()) {
            times.push_back(time);
        }
        m_horizon = std::max(m_horizon, time);
    }

    const PlayerView& m_view;
    std::unordered_map<int, std::vector<int>> m_danger;
    std::unordered_map<int, int> m_clearedAt;
    std::unordered_map<int, int> m_blockGoneAt;
    int m_horizon = 0;
};

struct EscapePlan {
    bool found = false;
    Action first = Action::NONE;
};

// Breadth-first search over (tile, time): the shortest sequence of actions that
// never stands on a tile at the moment it blasts and ends on a tile no blast
// will reach any more. `bombFirst` forces the first action to stay in place (it
// lays a bomb). Other players block their tiles throughout: a route that needs
// one of them to step aside is no way out. Without a safe end, the plan that
// survives longest.
EscapePlan FindEscape(const PlayerView& view, const BlastForecast& forecast, Position start, bool bombFirst) {
    struct Node {
        Position position;
        int time = 0;
        Action first = Action::NONE;
    };
    if (!bombFirst && forecast.SafeFrom(start, 1)) {
        return {true, Action::NONE};
    }
    const int horizon = forecast.Horizon() + 1;
    const long long area = static_cast<long long>(view.width) * view.height;
    std::unordered_set<long long> seen;
    std::deque<Node> queue{{start, 0, Action::NONE}};
    seen.insert(forecast.Index(start));
    EscapePlan longest;
    int longestTime = -1;
    while (!queue.empty()) {
        Node node = queue.front();
        queue.pop_front();
        if (node.time > longestTime) {
            longestTime = node.time;
            longest.first = node.first;
        }
        if (node.time >= horizon) {
            continue;
        }
        int next = node.time + 1;
        for (std::size_t d = 0; d <= 4; ++d) {
            bool stay = d == 4;
            if (!stay && bombFirst && node.time == 0) {
                continue;
            }
            Position target = stay ? node.position : Step(node.position, d);
            if (!stay && (!forecast.Passable(target, next) || HasOther(view, target))) {
                continue;
            }
            if (forecast.DangerAt(target, next)) {
                continue;
            }
            long long key = next * area + forecast.Index(target);
            if (!seen.insert(key).second) {
                continue;
            }
            Action first = node.time == 0 ? (stay ? (bombFirst ? Action::BOMB : Action::NONE) : kMoves[d]) : node.first;
            if (forecast.SafeFrom(target, next)) {
                return {true, first};
            }
            queue.push_back({target, next, first});
        }
    }
    return longest;
}

class SimplePlayer : public BuiltinPlayer {
public:
    explicit SimplePlayer(const Rules& rules) : m_rules(rules) {}

    Action Decide(const PlayerView& view) override {
        m_own.Refresh(view);
        BlastForecast forecast(view, m_rules.blast, KnownBombs(view));
        if (forecast.Threatened(view.self)) {
            return FindEscape(view, forecast, view.self, false).first;
        }
        bool canBomb = !HasBomb(view, view.self) && m_own.Count() < m_rules.maxBombs;
        if (canBomb && WorthBombing(view, forecast, view.self) && CanFleeAfterBombing(view, view.self)) {
            m_own.Laid(view.self);
            return Action::BOMB;
        }
        return canBomb ? WalkToTarget(view, forecast) : Action::NONE;
    }

    void OnRoundEnd() override { m_own.Clear(); }

private:
    // Targets whose way out is checked per decision; bounds the work on large maps.
    static constexpr int kMaxTargetChecks = 16;

    static std::vector<BlastForecast::PlannedBomb> KnownBombs(const PlayerView& view) {
        std::vector<BlastForecast::PlannedBomb> bombs;
        for (const PlayerView::BombInfo& bomb : view.bombs) {
            bombs.push_back({bomb.position, bomb.timer});
        }
        return bombs;
    }

    bool WorthBombing(const PlayerView& view, const BlastForecast& forecast, Position from) const {
        for (std::size_t d = 0; d < 4; ++d) {
            Position tile = from;
            for (int step = 1; step <= m_rules.blast; ++step) {
                tile = Step(tile, d);
                char kind = view.TileAt(tile);
                if (kind == kWall) {
                    break;
                }
                if (kind == kBlock) {
                    if (!forecast.BlockScheduled(tile)) {
                        return true;
                    }
                    break;
                }
                if (HasOther(view, tile)) {
                    return true;
                }
            }
        }
        return HasOther(view, from);
    }

    // A bomb laid now on `at` shows its full timer in the next tick and blasts
    // after that many more actions, one more than the timer counted from now.
    bool CanFleeAfterBombing(const PlayerView& view, Position at) const {
        std::vector<BlastForecast::PlannedBomb> bombs = KnownBombs(view);
        bombs.push_back({at, m_rules.bombTimer + 1});
        BlastForecast withBomb(view, m_rules.blast, bombs);
        return FindEscape(view, withBomb, at, true).found;
    }

    // Walks over tiles no known blast will reach to the nearest tile worth a bomb
    // that leaves a way out; without one, towards the nearest opponent.
    Action WalkToTarget(const PlayerView& view, const BlastForecast& forecast) const {
        std::unordered_map<int, Action> firstStep;
        std::deque<Position> queue{view.self};
        firstStep[forecast.Index(view.self)] = Action::NONE;
        int checks = 0;
        Action closest = Action::NONE;
        int closestDistance = DistanceToOpponent(view, view.self);
        while (!queue.empty()) {
            Position tile = queue.front();
            queue.pop_front();
            Action first = firstStep[forecast.Index(tile)];
            if (!(tile == view.self)) {
                if (checks < kMaxTargetChecks && WorthBombing(view, forecast, tile)) {
                    ++checks;
                    if (CanFleeAfterBombing(view, tile)) {
                        return first;
                    }
                }
                int distance = DistanceToOpponent(view, tile);
                if (distance < closestDistance) {
                    closestDistance = distance;
                    closest = first;
                }
            }
            for (std::size_t d = 0; d < 4; ++d) {
                Position next = Step(tile, d);
                if (!Enterable(view, next) || forecast.Threatened(next) || firstStep.count(forecast.Index(next)) != 0) {
                    continue;
                }
                firstStep[forecast.Index(next)] = tile == view.self ? kMoves[d] : first;
                queue.push_back(next);
            }
        }
        return closest;
    }

    static int DistanceToOpponent(const PlayerView& view, Position from) {
        int best = std::numeric_limits<int>::max();
        for (const PlayerView::Other& other : view.others) {
            best = std::min(best, std::abs(other.position.x - from.x) + std::abs(other.position.y - from.y));
        }
        return best;
    }

    Rules m_rules;
    OwnBombs m_own;
};

}  // namespace

char PlayerView::TileAt(Position position) const {
    if (position.x < 0 || position.y < 0 || position.x >= width || position.y >= height) {
        return kWall;
    }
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

bool IsBuiltinPlayer(std::string_view spec) {
    return spec == "idle" || spec == "random" || spec == "simple";
}

std::unique_ptr<BuiltinPlayer> MakeBuiltinPlayer(std::string_view spec, const Rules& rules, std::uint64_t matchSeed,
                                                 int id) {
    if (spec == "idle") {
        return std::make_unique<IdlePlayer>();
    }
    if (spec == "random") {
        return std::make_unique<RandomPlayer>(rules,
                                              SplitMix64(matchSeed ^ SplitMix64(static_cast<std::uint64_t>(id))));
    }
    if (spec == "simple") {
        return std::make_unique<SimplePlayer>(rules);
    }
    return nullptr;
}

}  // namespace Arena
