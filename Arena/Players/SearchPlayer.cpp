#include "Players/SearchPlayer.h"

#include <algorithm>
#include <array>
#include <deque>
#include <limits>
#include <map>

namespace Arena {

namespace {

// The model seats the player itself first; the others follow in the order the
// view lists them. Ids are labels only: a bot is not told its own.
constexpr std::size_t kSelf = 0;
constexpr int kSelfId = 1;
// Who laid a bomb is not shown; such bombs get an owner no model player has,
// never 0, which the engine takes for no bomb at all when it credits a blast.
constexpr int kUnknownOwner = kMaxPlayers + 1;

// The first actions tried, in the order ties are settled; the moves sit at 1 to
// 4 in the order of kMoves.
constexpr std::array<Action, SearchPlayer::kCandidateCount> kCandidates = {Action::NONE, Action::UP,    Action::DOWN,
                                                                           Action::LEFT, Action::RIGHT, Action::BOMB};

// How a leaf is judged. Survival outweighs everything; a certain kill outweighs
// any number of blocks; a block outweighs a long walk.
constexpr double kDeath = -1e9;
constexpr double kDoomed = -1e6;
constexpr double kCornered = -400.0;
constexpr double kKill = 5000.0;
constexpr double kThreat = 300.0;
constexpr double kBlockWorth = 100.0;
constexpr double kDelay = 5.0;
constexpr double kInDanger = -8.0;
constexpr double kStep = 4.0;
constexpr double kOwnRoom = 1.0;
constexpr double kTheirRoom = 4.0;
constexpr int kRoomCap = 40;
// Steps of walk an opponent in reach is worth over the nearest block.
constexpr int kHuntBias = 8;
// Takes a contested move off the table unless every other action is fatal.
constexpr double kYield = -3000.0;

int IndexOf(const GameState& state, Position position) {
    return position.y * state.width + position.x;
}

Position PositionOf(const GameState& state, int index) {
    return {index % state.width, index / state.width};
}

bool Covered(const GameState& state, const std::vector<Position>& blasts, int index) {
    // The engine lists blast tiles row by row, so the list is sorted by index.
    return std::binary_search(blasts.begin(), blasts.end(), PositionOf(state, index),
                              [](Position a, Position b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
}

// Every tile player `who` may try to stand on after one more tick, from the
// tiles it could stand on before it: it stays, or steps where the engine lets a
// move in at the start of the tick. Players other than `who` and `ignored` keep
// their tiles.
std::vector<int> Expand(const std::vector<int>& from, const GameState& before, std::size_t who, std::size_t ignored) {
    std::vector<int> to;
    to.reserve(from.size() * 3);
    for (int index : from) {
        const Position position = PositionOf(before, index);
        to.push_back(index);
        for (std::size_t direction = 0; direction < 4; ++direction) {
            const Position next = Step(position, direction);
            if (before.TileAt(next) != kFloor || before.BombAt(next) != nullptr) {
                continue;
            }
            const PlayerState* standing = before.PlayerAt(next);
            if (standing != nullptr && standing != &before.players[who] && standing != &before.players[ignored]) {
                continue;
            }
            to.push_back(IndexOf(before, next));
        }
    }
    std::sort(to.begin(), to.end());
    to.erase(std::unique(to.begin(), to.end()), to.end());
    return to;
}

// Drops the tiles the tick's blasts covered.
void Survive(std::vector<int>& tiles, const GameState& state, const std::vector<Position>& blasts) {
    std::erase_if(tiles, [&](int index) { return Covered(state, blasts, index); });
}

// The model's players never leave it: one killed in a forecast stays as an
// obstacle, and the round never ends under the forecast's feet.
void Revive(GameState& state, std::size_t from) {
    for (std::size_t i = from; i < state.players.size(); ++i) {
        state.players[i].alive = true;
    }
}

double BlockValue(int elapsed) {
    // A block destroyed sooner is worth more, by more than a step of the walk
    // to the next one, so fleeing from a bomb laid now beats waiting to lay it.
    return kBlockWorth - kDelay * elapsed;
}

// What tells two lines of this player's actions apart after the same number of
// ticks: where it stands and the bombs (its own differ by where and when they
// were laid). Waiting then stepping and stepping then waiting meet here, and
// the second is not judged again: it takes the first one's value, opponents'
// ways out included, though the two lines stood in their way on different
// tiles. Judging fewer leaves lets the same budget look a tick deeper.
std::vector<int> LineKey(const GameState& state, int depth) {
    std::vector<int> key{depth, state.players[kSelf].position.x, state.players[kSelf].position.y};
    for (const Bomb& bomb : state.bombs) {
        key.insert(key.end(), {bomb.position.x, bomb.position.y, bomb.timer, bomb.owner});
    }
    return key;
}

Rules ModelRules(Rules rules) {
    rules.maxTicks = std::numeric_limits<int>::max();
    return rules;
}

}  // namespace

// Where each opponent (model player k + 1) may stand alive: free, when this
// player gets out of its way, and held, when this player keeps its tile and
// so blocks it as the rules do.
struct SearchPlayer::Frontiers {
    std::vector<std::vector<int>> free;
    std::vector<std::vector<int>> held;

    /// Before a tick is simulated: every tile each opponent may try.
    void Expand(const GameState& before) {
        for (std::size_t k = 0; k < free.size(); ++k) {
            free[k] = Arena::Expand(free[k], before, k + 1, kSelf);
            held[k] = Arena::Expand(held[k], before, k + 1, k + 1);
        }
    }

    /// After it: the tiles its blasts left alive.
    void Survive(const GameState& after, const std::vector<Position>& blasts) {
        for (std::size_t k = 0; k < free.size(); ++k) {
            Arena::Survive(free[k], after, blasts);
            Arena::Survive(held[k], after, blasts);
        }
    }
};

SearchPlayer::SearchPlayer(const Rules& rules, int budget)
    : m_rules(rules),
      m_engine(ModelRules(rules)),
      m_budget(std::max(budget, kMinSearchBudget)),
      // Depth one always fits: a forecast from the root and two per first action.
      m_horizon(
          std::clamp(rules.bombTimer + 2, 1,
                     (m_budget - static_cast<int>(kCandidateCount)) / (2 * static_cast<int>(kCandidateCount) + 1))) {}

void SearchPlayer::OnRoundEnd() {
    m_own.Clear();
    m_lastMove = Action::NONE;
}

// Every simulated tick goes through here, so the budget is never overrun: past
// it nothing is simulated and the search that asked is abandoned.
TickEvents SearchPlayer::Simulate(GameState& state, const TickInput& input) {
    if (m_ticks >= m_budget) {
        m_exhausted = true;
        return {};
    }
    ++m_ticks;
    return m_engine.Step(state, input);
}

GameState SearchPlayer::ModelOf(const PlayerView& view) const {
    GameState model;
    model.width = view.width;
    model.height = view.height;
    model.tiles = view.tiles;
    model.players.push_back({kSelfId, view.self, true});
    for (const PlayerView::Other& other : view.others) {
        model.players.push_back({static_cast<int>(model.players.size()) + 1, other.position, true});
    }
    for (const PlayerView::BombInfo& bomb : view.bombs) {
        model.bombs.push_back({bomb.position, bomb.timer, m_own.Owns(bomb.position) ? kSelfId : kUnknownOwner});
    }
    return model;
}

namespace {

// Steps over floor from every tile to the nearest of `sources`; the map's
// area where none can be reached.
std::vector<int> Distances(const GameState& model, const std::vector<int>& sources) {
    const int unreachable = static_cast<int>(model.tiles.size());
    std::vector<int> distances(model.tiles.size(), unreachable);
    std::deque<int> queue;
    for (int index : sources) {
        distances[static_cast<std::size_t>(index)] = 0;
        queue.push_back(index);
    }
    while (!queue.empty()) {
        const int index = queue.front();
        queue.pop_front();
        for (std::size_t direction = 0; direction < 4; ++direction) {
            const Position next = Step(PositionOf(model, index), direction);
            if (model.TileAt(next) != kFloor) {
                continue;
            }
            int& distance = distances[static_cast<std::size_t>(IndexOf(model, next))];
            if (distance == unreachable) {
                distance = distances[static_cast<std::size_t>(index)] + 1;
                queue.push_back(IndexOf(model, next));
            }
        }
    }
    return distances;
}

}  // namespace

// Steps from every tile to the nearest tile where a bomb would hit a block no
// known blast will take or an opponent: the walk the search is rewarded for
// shortening.
std::vector<int> SearchPlayer::TargetDistances(const GameState& model) {
    GameState forecast = model;
    std::vector<bool> scheduled(model.tiles.size(), false);
    for (int tick = 0; tick < m_horizon && !forecast.bombs.empty(); ++tick) {
        for (const BlockDestroyed& block : Simulate(forecast, {}).blocksDestroyed) {
            scheduled[static_cast<std::size_t>(IndexOf(model, block.position))] = true;
        }
        Revive(forecast, 0);
    }
    std::vector<int> blocks;
    std::vector<int> opponents;
    for (int index = 0; index < static_cast<int>(model.tiles.size()); ++index) {
        const Position origin = PositionOf(model, index);
        if (model.TileAt(origin) != kFloor) {
            continue;
        }
        bool block = false;
        bool opponent = false;
        for (Position tile : GameEngine::BlastTiles(model, origin, m_rules.blast)) {
            const PlayerState* standing = model.PlayerAt(tile);
            block =
                block || (model.TileAt(tile) == kBlock && !scheduled[static_cast<std::size_t>(IndexOf(model, tile))]);
            opponent = opponent || (standing != nullptr && standing != &model.players[kSelf]);
        }
        if (block) {
            blocks.push_back(index);
        }
        if (opponent) {
            opponents.push_back(index);
        }
    }
    // An opponent within a few steps more than the nearest block is the better
    // target: the blocks stay, the opponent may be caught in a corner.
    std::vector<int> distances = Distances(model, blocks);
    const std::vector<int> hunt = Distances(model, opponents);
    for (std::size_t index = 0; index < distances.size(); ++index) {
        distances[index] = std::min(distances[index] + kHuntBias, hunt[index]);
    }
    return distances;
}

Action SearchPlayer::Decide(const PlayerView& view) {
    m_own.Refresh(view);
    m_ticks = 0;
    m_exhausted = false;
    GameState model = ModelOf(view);
    m_distances = TargetDistances(model);
    Frontiers root;
    for (std::size_t i = 1; i < model.players.size(); ++i) {
        root.free.push_back({IndexOf(model, model.players[i].position)});
    }
    root.held = root.free;

    // Deepens while the next depth is expected to fit in what is left of the
    // budget; a depth the budget cut short is not used. Among first actions
    // the deepest look rates alike, the shallower looks decide: the sooner a
    // danger is left or a gain made, the better.
    std::vector<std::array<double, kCandidateCount>> looks;
    long long growth = static_cast<long long>(kCandidateCount);
    for (int depth = 1; depth <= m_horizon; ++depth) {
        const long long perLeaf = 2LL * m_horizon;
        const long long inner = m_leaves * static_cast<long long>(kCandidateCount) * depth;
        if (depth > 1 && m_ticks + inner + m_leaves * growth * perLeaf > m_budget) {
            break;
        }
        std::array<double, kCandidateCount> values;
        values.fill(-std::numeric_limits<double>::infinity());
        const long long previousLeaves = std::max(m_leaves, 1LL);
        m_leaves = 0;
        m_seen.clear();
        Explore(model, 0, depth, root, 0.0, &values);
        if (m_exhausted) {
            break;
        }
        looks.push_back(values);
        // Lines that meet are judged once, so the leaves grow by less than the
        // candidates per depth; the next depth is expected to grow alike.
        growth = std::clamp((m_leaves + previousLeaves - 1) / previousLeaves, 1LL,
                            static_cast<long long>(kCandidateCount));
    }
    m_depth = static_cast<int>(looks.size());
    // A move that changed nothing last tick although the view allowed it met
    // another player stepping onto the same tile. Trying it again would meet
    // the same player again if it thinks alike, so it yields for a tick.
    if (m_lastMove != Action::NONE && view.self == m_lastFrom) {
        for (std::array<double, kCandidateCount>& look : looks) {
            look[static_cast<std::size_t>(std::find(kCandidates.begin(), kCandidates.end(), m_lastMove) -
                                          kCandidates.begin())] += kYield;
        }
    }
    std::size_t chosen = 0;
    for (std::size_t candidate = 1; candidate < std::size(kCandidates); ++candidate) {
        for (auto look = looks.rbegin(); look != looks.rend(); ++look) {
            if ((*look)[candidate] != (*look)[chosen]) {
                chosen = (*look)[candidate] > (*look)[chosen] ? candidate : chosen;
                break;
            }
        }
    }
    if (kCandidates[chosen] == Action::BOMB) {
        m_own.Laid(view.self);
    }
    const bool moves = kCandidates[chosen] != Action::NONE && kCandidates[chosen] != Action::BOMB;
    m_lastMove = moves && Enterable(view, Step(view.self, chosen - 1)) ? kCandidates[chosen] : Action::NONE;
    m_lastFrom = view.self;
    return kCandidates[chosen];
}

double SearchPlayer::Explore(const GameState& state, int depth, int maxDepth, const Frontiers& frontiers, double gained,
                             std::array<double, kCandidateCount>* rootValues) {
    if (depth == maxDepth) {
        ++m_leaves;
        return Judge(state, frontiers, gained, depth);
    }
    double bestValue = -std::numeric_limits<double>::infinity();
    for (std::size_t candidate = 0; candidate < std::size(kCandidates); ++candidate) {
        const Action action = kCandidates[candidate];
        if (m_exhausted) {
            break;
        }
        GameState next = state;
        TickInput input;
        input.actions = {action};
        const TickEvents events = Simulate(next, input);
        if (action != Action::NONE && (events.actions.empty() || !events.actions[kSelf].valid)) {
            continue;  // the same as waiting, which is tried anyway
        }
        double value = 0.0;
        if (!next.players[kSelf].alive) {
            value = kDeath + depth;
        } else {
            Revive(next, 1);
            const std::vector<int> key = LineKey(next, depth + 1);
            if (const auto seen = m_seen.find(key); seen != m_seen.end()) {
                if (rootValues != nullptr) {
                    (*rootValues)[candidate] = seen->second;
                }
                bestValue = std::max(bestValue, seen->second);
                continue;
            }
            Frontiers moved = frontiers;
            moved.Expand(state);
            moved.Survive(next, events.blasts);
            double reward = gained;
            for (const BlockDestroyed& block : events.blocksDestroyed) {
                reward += block.by == kSelfId ? BlockValue(depth) : 0.0;
            }
            value = Explore(next, depth + 1, maxDepth, moved, reward, nullptr);
            m_seen.emplace(key, value);
        }
        if (rootValues != nullptr) {
            (*rootValues)[candidate] = value;
        }
        bestValue = std::max(bestValue, value);
    }
    return bestValue;
}

// The walk to the next tile worth a bomb. While this player cannot lay another
// bomb the walk is counted from the bomb it laid, so fleeing costs nothing and
// laying a bomb now never looks worse than laying it a tick later.
int SearchPlayer::WalkLeft(const GameState& leaf) const {
    int live = 0;
    int fromBomb = std::numeric_limits<int>::max();
    for (const Bomb& bomb : leaf.bombs) {
        if (bomb.owner == kSelfId) {
            ++live;
            fromBomb = std::min(fromBomb, m_distances[static_cast<std::size_t>(IndexOf(leaf, bomb.position))]);
        }
    }
    return live >= m_rules.maxBombs
               ? fromBomb
               : m_distances[static_cast<std::size_t>(IndexOf(leaf, leaf.players[kSelf].position))];
}

// Plays the bombs out from a leaf twice: with every opponent idle (can this
// player get clear, which opponents cannot, which blocks fall) and with every
// opponent laying a bomb at once (is the tile a trap).
double SearchPlayer::Judge(const GameState& leaf, const Frontiers& frontiers, double gained, int elapsed) {
    GameState world = leaf;
    const int standing = IndexOf(leaf, leaf.players[kSelf].position);
    std::vector<int> mine{standing};
    Frontiers theirs = frontiers;
    int survived = 0;
    bool inDanger = false;
    int chased = 0;
    // Holding the tile traps an opponent only if no blast reaches the tile
    // before that opponent's last way out is gone.
    std::vector<bool> trapped(theirs.held.size(), false);
    for (int tick = 0; tick < m_horizon && !mine.empty() && !world.bombs.empty(); ++tick) {
        mine = Expand(mine, world, kSelf, kSelf);
        theirs.Expand(world);
        const TickEvents events = Simulate(world, {});
        theirs.Survive(world, events.blasts);
        for (const Death& death : events.deaths) {
            // An opponent standing still would die by this player's bomb: it has to run.
            chased += death.id != kSelfId && death.by == kSelfId ? 1 : 0;
        }
        inDanger = inDanger || Covered(world, events.blasts, standing);
        for (std::size_t k = 0; k < trapped.size(); ++k) {
            trapped[k] = trapped[k] || (!inDanger && theirs.held[k].empty());
        }
        Survive(mine, world, events.blasts);
        for (const BlockDestroyed& block : events.blocksDestroyed) {
            gained += block.by == kSelfId ? BlockValue(elapsed + tick + 1) : 0.0;
        }
        Revive(world, 0);
        survived = tick + 1;
    }
    if (mine.empty()) {
        return kDoomed + elapsed + survived;
    }
    double value = gained - kStep * WalkLeft(leaf) + (inDanger ? kInDanger : 0.0);
    value += kThreat * chased;
    value += kOwnRoom * std::min<double>(kRoomCap, static_cast<double>(mine.size()));
    for (std::size_t k = 0; k < theirs.free.size(); ++k) {
        const bool killed = theirs.free[k].empty() || trapped[k];
        value += killed ? kKill : -kTheirRoom * std::min<double>(kRoomCap, static_cast<double>(theirs.free[k].size()));
    }

    GameState threatened = leaf;
    std::vector<int> cornered{standing};
    TickInput everyoneBombs;
    everyoneBombs.actions.assign(leaf.players.size(), Action::BOMB);
    everyoneBombs.actions[kSelf] = Action::NONE;
    for (int tick = 0; tick < m_horizon && !cornered.empty() && (tick == 0 || !threatened.bombs.empty()); ++tick) {
        cornered = Expand(cornered, threatened, kSelf, kSelf);
        const TickEvents events = Simulate(threatened, tick == 0 ? everyoneBombs : TickInput{});
        Survive(cornered, threatened, events.blasts);
        Revive(threatened, 0);
    }
    return cornered.empty() ? value + kCornered : value;
}

}  // namespace Arena
