#include "Players/SearchPlayer.h"
#include "Players/BlastForecast.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <utility>

namespace Arena {

namespace {

// The model seats the player itself first; the others follow in the order of
// their tiles (see ModelOf). Ids are labels only: a bot is not told its own.
constexpr std::size_t kSelf = 0;
constexpr int kSelfId = 1;
// Who laid a bomb is not shown; one whose layer was not seen gets an owner no
// model player has, never 0, which the engine takes for no bomb at all when it
// credits a blast.
constexpr int kUnknownOwner = kMaxPlayers + 1;

// The first actions tried, in the order ties are settled; the moves sit at 1 to
// 4 in the order of kMoves.
constexpr std::array<Action, SearchPlayer::kCandidateCount> kCandidates = {Action::NONE, Action::UP,    Action::DOWN,
                                                                           Action::LEFT, Action::RIGHT, Action::BOMB};

// How a leaf is judged. Survival outweighs everything; a certain kill outweighs
// any number of blocks, and so does an opponent caught as expected, by less; a
// block outweighs a long walk.
constexpr double kDeath = -1e9;
constexpr double kDoomed = -1e6;
constexpr double kCornered = -400.0;
constexpr double kKill = 5000.0;
constexpr double kCaught = 2500.0;
// An opponent that stays where it stands when one of this player's bombs goes
// off: one that does not flee, or flees late, dies; one that does is driven off.
constexpr double kStillCaught = 300.0;
// What that is worth less for each tick it comes later: more than the room an
// opponent keeps, so it is not put off for a guess at the opponent's plan.
constexpr double kStillDelay = 10.0;
// An opponent caught only by a bomb it is expected to lay, not yet on the
// board: a guess at its plan, worth a tick's wait in its way and no more.
constexpr double kForeseenCatch = 150.0;
// An opponent whose steps and bombs the careful plan foretold in fewer than
// 3 of 10, after that many, is expected to stand still instead.
constexpr int kJudgedPlans = 6;
constexpr std::pair<int, int> kForetoldShare{3, 10};
constexpr double kBlockWorth = 100.0;
constexpr double kDelay = 5.0;
constexpr double kInDanger = -8.0;
constexpr double kStep = 4.0;
constexpr double kOwnRoom = 1.0;
constexpr double kTheirRoom = 4.0;
constexpr int kRoomCap = 40;
// The room this player keeps counts up to a few steps of walk: more of it is
// only later blasts, and counting it would put off every bomb.
constexpr double kOwnRoomCap = 20.0;
// Steps of distance to the nearest opponent that count as one step of walk to a block.
constexpr int kRivalPull = 2;
// Steps of walk an opponent in reach is worth over the nearest block.
constexpr int kHuntBias = 8;
// Steps beyond twice the blast's reach at which an opponent is too far away to
// be caught within the look-ahead: it is neither followed nor foreseen, and stands still.
constexpr int kReach = 4;
// Steps within which an opponent at a leaf is taken to come at this player
// when its way out is judged, and what a way out that such opponents close costs.
constexpr int kChaseReach = 3;
constexpr double kChased = -2000.0;
// The longest cycle of repeated states it breaks, in ticks (more than a
// round of the default 600), and how much worse than the repeated action the
// one that breaks it may look: a state it met before and left the same way is
// a dance the look-ahead keeps choosing, and nothing it foresees comes of it.
// Dances of a few hundred ticks were common.
constexpr std::size_t kLongestCycle = 1024;
constexpr double kCycleSlack = 300.0;

bool Covered(const GameState& state, const std::vector<Position>& blasts, int index) {
    // The engine lists blast tiles row by row, so the list is sorted by index.
    return std::binary_search(blasts.begin(), blasts.end(), state.PositionOf(index),
                              [](Position a, Position b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
}

// Every tile player `who` may try to stand on after one more tick, from the
// tiles it could stand on before it: it stays, or steps where the engine lets a
// move in at the start of the tick. The other players keep their tiles.
std::vector<int> Expand(const std::vector<int>& from, const GameState& before, std::size_t who, std::size_t clear,
                        TileMarks& marks) {
    if (from.size() > clear) {
        return from;
    }
    std::vector<int> to;
    to.reserve(from.size() * 3);
    marks.Begin(before.tiles.size());
    for (int index : from) {
        marks.Mark(index);
    }
    for (int index : from) {
        const Position position = before.PositionOf(index);
        to.push_back(index);
        for (std::size_t direction = 0; direction < 4; ++direction) {
            const Position next = Step(position, direction);
            if (before.TileAt(next) != kFloor || before.BombAt(next) != nullptr) {
                continue;
            }
            const PlayerState* standing = before.PlayerAt(next);
            if (standing != nullptr && standing != &before.players[who]) {
                continue;
            }
            if (marks.Mark(before.IndexOf(next))) {
                to.push_back(before.IndexOf(next));
            }
        }
    }
    return to;
}

// Whether a blast from `bomb` reaches `target` on the tiles of `state`.
bool Reaches(const GameState& state, Position bomb, Position target, int blast) {
    if ((bomb.x != target.x && bomb.y != target.y) ||
        std::abs(bomb.x - target.x) + std::abs(bomb.y - target.y) > blast) {
        return false;
    }
    const Position toward{(target.x > bomb.x) - (target.x < bomb.x), (target.y > bomb.y) - (target.y < bomb.y)};
    for (Position tile = bomb; tile != target;) {
        tile = {tile.x + toward.x, tile.y + toward.y};
        if (state.TileAt(tile) == kWall || (tile != target && state.TileAt(tile) == kBlock)) {
            return false;
        }
    }
    return true;
}

// Expand, but a tile beside one of `chasers` (or under it) is not entered.
std::vector<int> ExpandAwayFrom(const std::vector<int>& from, const GameState& before,
                                const std::vector<Position>& chasers, std::size_t clear, TileMarks& marks) {
    std::vector<int> to = Expand(from, before, kSelf, clear, marks);
    if (to.size() > clear) {
        return to;
    }
    std::vector<int> held = from;
    std::sort(held.begin(), held.end());
    std::erase_if(to, [&](int index) {
        const Position tile = before.PositionOf(index);
        return !std::binary_search(held.begin(), held.end(), index) &&
               std::any_of(chasers.begin(), chasers.end(), [&](Position chaser) {
                   return std::abs(chaser.x - tile.x) + std::abs(chaser.y - tile.y) <= 1;
               });
    });
    return to;
}

// Each chaser takes the first step, in the order of kMoves, onto open floor
// that brings it nearer the target over the floor (`steps`, from ChaseSteps);
// one with none stays.
void Chase(std::vector<Position>& chasers, const GameState& state, const ChaseSteps& steps) {
    for (Position& chaser : chasers) {
        const int now = steps.To(state.IndexOf(chaser));
        for (std::size_t direction = 0; direction < 4; ++direction) {
            const Position next = Step(chaser, direction);
            if (state.TileAt(next) != kFloor || state.BombAt(next) != nullptr) {
                continue;
            }
            const int nearer = steps.To(state.IndexOf(next));
            if (nearer > 0 && nearer < now) {
                chaser = next;
                break;
            }
        }
    }
}

// Drops the tiles the tick's blasts covered.
void Survive(std::vector<int>& tiles, const GameState& state, const std::vector<Position>& blasts, std::size_t clear) {
    if (tiles.size() > clear) {
        return;
    }
    std::erase_if(tiles, [&](int index) { return Covered(state, blasts, index); });
}

// The model's players never leave it: one killed in a forecast stays as an
// obstacle, and the round never ends under the forecast's feet.
void Revive(GameState& state, std::size_t from) {
    for (std::size_t i = from; i < state.players.size(); ++i) {
        state.players[i].alive = true;
    }
}

// The room a region gives, up to a cap; one no longer followed gives the cap.
double Room(const std::vector<int>& tiles, std::size_t clear) {
    return tiles.size() > clear ? kRoomCap : std::min<double>(kRoomCap, static_cast<double>(tiles.size()));
}

double BlockValue(int elapsed) {
    // A block destroyed sooner is worth more, by more than a step of the walk
    // to the next one, so fleeing from a bomb laid now beats waiting to lay it.
    return kBlockWorth - kDelay * elapsed;
}

// What tells two lines of this player's actions apart after the same number of
// ticks: where every player stands, who was caught and the bombs (its own
// differ by where and when they were laid). Waiting then stepping and stepping
// then waiting meet here when the opponents went the same way, and the second
// is not judged again: it takes the first one's value, the opponents' regions
// included, though the two lines stood in their way on different tiles.
// Judging fewer leaves lets the same budget look a tick deeper.
std::vector<int> LineKey(const GameState& state, int depth, unsigned dead) {
    std::vector<int> key{depth, static_cast<int>(dead)};
    for (const PlayerState& player : state.players) {
        key.insert(key.end(), {player.position.x, player.position.y});
    }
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

// Where each opponent (model player k + 1) may stand alive, whatever it does,
// while this player keeps to its line and then holds its tile, blocking it as
// the rules do.
struct SearchPlayer::Frontiers {
    std::vector<std::vector<int>> held;

    /// A region past the cap of room no longer counts for more room, and no
    /// kill is counted in it: it is no longer followed either.
    static constexpr std::size_t kFollowed = kRoomCap;

    /// Before a tick is simulated: every tile each opponent may try. Those
    /// in `far` are not followed.
    void Expand(const GameState& before, unsigned far, TileMarks& marks) {
        for (std::size_t k = 0; k < held.size(); ++k) {
            if ((far >> (k + 1) & 1U) != 0) {
                continue;
            }
            held[k] = Arena::Expand(held[k], before, k + 1, kFollowed, marks);
        }
    }

    /// After it: the tiles its blasts left alive.
    void Survive(const GameState& after, const std::vector<Position>& blasts, unsigned far) {
        for (std::size_t k = 0; k < held.size(); ++k) {
            if ((far >> (k + 1) & 1U) != 0) {
                continue;
            }
            Arena::Survive(held[k], after, blasts, kFollowed);
        }
    }
};

void ChaseSteps::From(const GameState& state, Position target, int radius) {
    for (int index : m_met) {
        m_steps[static_cast<std::size_t>(index)] = kFar;
    }
    m_met.clear();
    m_steps.resize(state.tiles.size(), kFar);
    const int start = state.IndexOf(target);
    m_steps[static_cast<std::size_t>(start)] = 0;
    m_met.push_back(start);
    for (std::size_t next = 0; next < m_met.size(); ++next) {
        const int index = m_met[next];
        const int steps = m_steps[static_cast<std::size_t>(index)];
        if (steps == radius) {
            continue;
        }
        for (std::size_t direction = 0; direction < 4; ++direction) {
            const Position tile = Step(state.PositionOf(index), direction);
            if (state.TileAt(tile) != kFloor || state.BombAt(tile) != nullptr) {
                continue;
            }
            const int reached = state.IndexOf(tile);
            if (m_steps[static_cast<std::size_t>(reached)] == kFar) {
                m_steps[static_cast<std::size_t>(reached)] = steps + 1;
                m_met.push_back(reached);
            }
        }
    }
}

SearchPlayer::SearchPlayer(const Rules& rules, int budget)
    : m_rules(rules),
      m_engine(ModelRules(rules)),
      m_budget(std::max(budget, kMinSearchBudget)),
      // Depth one always fits: a forecast from the root and two per first action.
      m_horizon(
          std::clamp(rules.bombTimer + 2, 1,
                     (m_budget - static_cast<int>(kCandidateCount)) / (2 * static_cast<int>(kCandidateCount) + 1))),
      // Its own line and the bombs' play-out stay within the horizon's steps,
      // and an opponent in reach with its blast within twice the blast more.
      m_window(m_horizon + 2 * rules.blast + kReach),
      m_careful(rules) {}

void SearchPlayer::OnRoundEnd() {
    m_own.Clear();
    m_theirs.clear();
    m_expected.clear();
    m_lastTiles.clear();
    m_decided.clear();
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

// A bomb appears under the player that laid it, who cannot stand anywhere
// else that tick; its layer is remembered until the bomb is gone.
void SearchPlayer::RememberLayers(const PlayerView& view) {
    std::erase_if(m_theirs, [&](const LaidBy& laid) { return !HasBomb(view, laid.position); });
    for (const PlayerView::Other& other : view.others) {
        const bool known = std::any_of(m_theirs.begin(), m_theirs.end(),
                                       [&](const LaidBy& laid) { return laid.position == other.position; });
        if (!known && HasBomb(view, other.position)) {
            m_theirs.push_back({other.position, other.id});
        }
    }
}

// The model is a window of the map around this player, as far as its own
// line, the opponents in reach and their blasts can go within the look-ahead:
// what it costs follows the budget, not the map. Bombs outside the window are
// left out, but one of theirs that sets off a bomb inside it does so in the
// model too: the inside bomb's timer is its first blast on the whole map.
GameState SearchPlayer::ModelOf(const PlayerView& view) {
    const int left = std::max(0, view.self.x - m_window);
    const int top = std::max(0, view.self.y - m_window);
    const int right = std::min(view.width - 1, view.self.x + m_window);
    const int bottom = std::min(view.height - 1, view.self.y + m_window);
    const auto inside = [&](Position position) {
        return position.x >= left && position.x <= right && position.y >= top && position.y <= bottom;
    };
    const auto local = [&](Position position) { return Position{position.x - left, position.y - top}; };
    GameState model;
    model.width = right - left + 1;
    model.height = bottom - top + 1;
    model.tiles.reserve(static_cast<std::size_t>(model.width) * static_cast<std::size_t>(model.height));
    for (int y = top; y <= bottom; ++y) {
        model.tiles.append(view.tiles, static_cast<std::size_t>(y) * static_cast<std::size_t>(view.width) +
                                           static_cast<std::size_t>(left),
                           static_cast<std::size_t>(model.width));
    }
    m_cropped = {left > 0, right < view.width - 1, top > 0, bottom < view.height - 1};
    m_rivals.clear();
    for (const PlayerView::Other& other : view.others) {
        m_rivals.push_back(local(other.position));
    }
    // The opponents take the model's seats in the order of their tiles, row
    // by row, never of their ids: an id is only a label, and the first of
    // several opponents settles ties (which one contests a step, whose blast
    // is credited with a death). No two players share a tile.
    std::vector<PlayerView::Other> others = view.others;
    std::sort(others.begin(), others.end(), [](const PlayerView::Other& a, const PlayerView::Other& b) {
        return a.position.y != b.position.y ? a.position.y < b.position.y : a.position.x < b.position.x;
    });
    model.players.push_back({kSelfId, local(view.self), true});
    std::vector<int>& ids = m_ids;
    ids.assign(1, 0);
    for (const PlayerView::Other& other : others) {
        if (inside(other.position)) {
            model.players.push_back({static_cast<int>(model.players.size()) + 1, local(other.position), true});
            ids.push_back(other.id);
        }
    }
    // A row of wall below the window, where a stand-in for the opponents
    // outside it waits when none is inside: the engine ends a round with one
    // player left, and the model must play on.
    model.tiles.append(static_cast<std::size_t>(model.width), kWall);
    ++model.height;
    m_standIn = model.players.size() == 1;
    if (m_standIn) {
        model.players.push_back({2, {0, model.height - 1}, true});
    }
    std::optional<BlastForecast> chains;
    if (std::any_of(view.bombs.begin(), view.bombs.end(),
                    [&](const PlayerView::BombInfo& bomb) { return !inside(bomb.position); })) {
        std::vector<BlastForecast::PlannedBomb> planned;
        for (const PlayerView::BombInfo& bomb : view.bombs) {
            planned.push_back({bomb.position, bomb.timer});
        }
        chains.emplace(view, m_rules.blast, planned);
    }
    for (const PlayerView::BombInfo& bomb : view.bombs) {
        if (!inside(bomb.position)) {
            continue;
        }
        int owner = m_own.Owns(bomb.position) ? kSelfId : kUnknownOwner;
        for (const LaidBy& laid : m_theirs) {
            for (std::size_t k = 1; k < ids.size(); ++k) {
                if (laid.position == bomb.position && ids[k] == laid.id) {
                    owner = static_cast<int>(k) + 1;
                }
            }
        }
        const int timer = chains ? std::min(bomb.timer, chains->FirstDanger(bomb.position).value_or(bomb.timer))
                                 : bomb.timer;
        model.bombs.push_back({local(bomb.position), timer, owner});
    }
    return model;
}

namespace {

// A move onto a tile another player steps onto in the same tick fails for
// both, so a player that holds its tile can still keep an opponent off the
// tiles beside it: it steps where the opponent steps, and both stay.
TickInput HoldAndContest(const GameState& state, TickInput input) {
    const Position self = state.players[kSelf].position;
    for (std::size_t k = 1; k < state.players.size() && input.actions[kSelf] == Action::NONE; ++k) {
        const auto move = std::find(std::begin(kMoves), std::end(kMoves), input.actions[k]);
        if (move == std::end(kMoves) || !state.players[k].alive) {
            continue;
        }
        const Position target = Step(state.players[k].position, static_cast<std::size_t>(move - std::begin(kMoves)));
        for (std::size_t direction = 0; direction < 4; ++direction) {
            if (Step(self, direction) == target && state.IsOpen(target)) {
                input.actions[kSelf] = kMoves[direction];
            }
        }
    }
    return input;
}

}  // namespace

// Each opponent is expected to play as the careful built-in would on its view
// of the state, one that the search has killed to stand still, and so does one
// whose steps and bombs that plan has seldom foretold; in a look without their
// plans, all stand still. The player itself waits.
TickInput SearchPlayer::ForeseeOpponents(const GameState& state, unsigned dead) const {
    if (!m_foresee) {
        TickInput input;
        input.actions.assign(state.players.size(), Action::NONE);
        return input;
    }
    return CarefulPlans(state, dead | m_far | m_unforeseen);
}

// What the careful built-in would do in each opponent's place, but those in
// `skip` (a bit per model player) stand still.
TickInput SearchPlayer::CarefulPlans(const GameState& state, unsigned skip) const {
    TickInput input;
    input.actions.assign(state.players.size(), Action::NONE);
    for (std::size_t k = 1; k < state.players.size(); ++k) {
        if ((skip >> k & 1U) != 0 || !state.players[k].alive) {
            continue;
        }
        const int id = state.players[k].id;
        input.actions[k] = m_careful.Choose(MakePlayerView(state, id), state.BombsOf(id));
    }
    return input;
}

namespace {

// A tile worth walking to, and how many steps of walk it counts as from the start.
struct Target {
    int index;
    int start;
};

// Steps over floor from every tile to the nearest of `sources`, each counted
// from the start it is given; the map's area where none can be reached.
// Sources that start later may shorten what earlier ones reached, so a tile
// is walked again whenever it gets nearer.
std::vector<int> Distances(const GameState& model, const std::vector<Target>& sources) {
    const int unreachable = static_cast<int>(model.tiles.size());
    std::vector<int> distances(model.tiles.size(), unreachable);
    std::deque<int> queue;
    for (const Target& source : sources) {
        int& distance = distances[static_cast<std::size_t>(source.index)];
        if (source.start < distance) {
            distance = source.start;
            queue.push_back(source.index);
        }
    }
    while (!queue.empty()) {
        const int index = queue.front();
        queue.pop_front();
        for (std::size_t direction = 0; direction < 4; ++direction) {
            const Position next = Step(model.PositionOf(index), direction);
            if (model.TileAt(next) != kFloor) {
                continue;
            }
            int& distance = distances[static_cast<std::size_t>(model.IndexOf(next))];
            if (distances[static_cast<std::size_t>(index)] + 1 < distance) {
                distance = distances[static_cast<std::size_t>(index)] + 1;
                queue.push_back(model.IndexOf(next));
            }
        }
    }
    return distances;
}

}  // namespace

// Steps from every tile to the nearest tile where a bomb would hit a block no
// known blast will take or an opponent: the walk the search is rewarded for
// shortening. With no such tile in the window, the walk leads out of it, over
// the sides the window cut off the map.
std::vector<int> SearchPlayer::TargetDistances(const GameState& model) {
    GameState forecast = model;
    std::vector<bool> scheduled(model.tiles.size(), false);
    for (int tick = 0; tick < m_horizon && !forecast.bombs.empty(); ++tick) {
        for (const BlockDestroyed& block : Simulate(forecast, {}).blocksDestroyed) {
            scheduled[static_cast<std::size_t>(model.IndexOf(block.position))] = true;
        }
        Revive(forecast, 0);
    }
    // A bomb hits a tile from the floor tiles in line with it, up to the
    // blast's reach, with no wall or block between them.
    // A block nearer the opponents is the better one: the way to them opens.
    const auto towardRivals = [&](Position tile) {
        int nearest = 0;
        for (std::size_t k = 0; k < m_rivals.size(); ++k) {
            const int steps = std::abs(tile.x - m_rivals[k].x) + std::abs(tile.y - m_rivals[k].y);
            nearest = k == 0 ? steps : std::min(nearest, steps);
        }
        return nearest / kRivalPull;
    };
    const auto bombingPlaces = [&](Position target, bool pulled, std::vector<Target>& places) {
        for (std::size_t direction = 0; direction < 4; ++direction) {
            Position tile = target;
            for (int step = 1; step <= m_rules.blast; ++step) {
                tile = Step(tile, direction);
                if (model.TileAt(tile) != kFloor) {
                    break;
                }
                places.push_back({model.IndexOf(tile), pulled ? towardRivals(tile) : 0});
            }
        }
    };
    std::vector<Target> blocks;
    std::vector<Target> opponents;
    for (int index = 0; index < static_cast<int>(model.tiles.size()); ++index) {
        if (model.tiles[static_cast<std::size_t>(index)] == kBlock && !scheduled[static_cast<std::size_t>(index)]) {
            bombingPlaces(model.PositionOf(index), true, blocks);
        }
    }
    for (std::size_t k = 1; k < model.players.size() - (m_standIn ? 1 : 0); ++k) {
        bombingPlaces(model.players[k].position, false, opponents);
    }
    if (blocks.empty() && opponents.empty()) {
        for (int index = 0; index < static_cast<int>(model.tiles.size()); ++index) {
            const Position tile = model.PositionOf(index);
            const bool edge = (m_cropped[0] && tile.x == 0) || (m_cropped[1] && tile.x == model.width - 1) ||
                              (m_cropped[2] && tile.y == 0) || (m_cropped[3] && tile.y == model.height - 2);
            if (edge && model.TileAt(tile) == kFloor) {
                blocks.push_back({index, kRivalPull * towardRivals(tile)});
            }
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

// How often each opponent did what the expected plan said, from what the
// views showed: a step to a tile beside it, a fresh bomb under it, or staying
// without one. A view of another round (a block where there was floor) or a
// jump further than a step tells nothing.
void SearchPlayer::Observe(const PlayerView& view) {
    const bool sameRound =
        m_lastTiles.size() == view.tiles.size() &&
        std::equal(view.tiles.begin(), view.tiles.end(), m_lastTiles.begin(),
                   [](char now, char before) { return now != kBlock || before == kBlock; });
    for (const Expected& expected : m_expected) {
        const auto other = std::find_if(view.others.begin(), view.others.end(),
                                        [&](const PlayerView::Other& o) { return o.id == expected.id; });
        if (!sameRound || other == view.others.end()) {
            continue;
        }
        Action seen = Action::NONE;
        for (std::size_t direction = 0; direction < 4; ++direction) {
            seen = Step(expected.from, direction) == other->position ? kMoves[direction] : seen;
        }
        const bool fresh = std::any_of(view.bombs.begin(), view.bombs.end(), [&](const PlayerView::BombInfo& bomb) {
            return bomb.position == expected.from && bomb.timer >= m_rules.bombTimer - 1;
        });
        if (other->position == expected.from && fresh) {
            seen = Action::BOMB;
        } else if (seen == Action::NONE && other->position != expected.from) {
            continue;
        }
        // Waiting agrees with most plans; only a step or a bomb tells them apart.
        if (expected.action == Action::NONE) {
            continue;
        }
        Record& record = m_records[static_cast<std::size_t>(expected.id) % m_records.size()];
        record.agreed += seen == expected.action ? 1 : 0;
        ++record.seen;
    }
    m_expected.clear();
    m_lastTiles = view.tiles;
}

// The share of an opponent's steps and bombs the expected plan foretold, with
// one agreement and three misses assumed before any was seen.
double SearchPlayer::Trust(int modelId) const {
    const int id = modelId >= 1 && static_cast<std::size_t>(modelId) <= m_ids.size()
                       ? m_ids[static_cast<std::size_t>(modelId - 1)]
                       : 0;
    const Record& record = m_records[static_cast<std::size_t>(id) % m_records.size()];
    return (record.agreed + 1.0) / (record.seen + 4.0);
}

Action SearchPlayer::Decide(const PlayerView& view) {
    m_own.Refresh(view);
    RememberLayers(view);
    Observe(view);
    m_ticks = 0;
    m_leaves = 0;
    m_exhausted = false;
    GameState model = ModelOf(view);
    m_distances = TargetDistances(model);
    Frontiers root;
    m_far = 0;
    m_standing.clear();
    for (const PlayerState& player : model.players) {
        m_standing.push_back(model.IndexOf(player.position));
    }
    m_unforeseen = 0;
    for (std::size_t k = 1; k < m_ids.size(); ++k) {
        const Record& record = m_records[static_cast<std::size_t>(m_ids[k]) % m_records.size()];
        const bool seldom = record.seen >= kJudgedPlans &&
                            record.agreed * kForetoldShare.second < record.seen * kForetoldShare.first;
        m_unforeseen |= seldom ? 1U << k : 0U;
    }
    m_armed = 0;
    for (const Bomb& bomb : model.bombs) {
        m_armed |= bomb.owner <= kMaxPlayers ? 1U << static_cast<unsigned>(bomb.owner - 1) : 0U;
    }
    for (std::size_t i = 1; i < model.players.size(); ++i) {
        root.held.push_back({model.IndexOf(model.players[i].position)});
        const Position self = model.players[kSelf].position;
        const Position other = model.players[i].position;
        const bool far = std::abs(self.x - other.x) + std::abs(self.y - other.y) > 2 * m_rules.blast + kReach ||
                         (m_standIn && i + 1 == model.players.size());
        m_far |= far ? 1U << i : 0U;
    }

    // Deepens while the next depth is expected to fit in what is left of the
    // budget: what the last depth cost, times the growth of its leaves. A
    // depth the budget cut short is not used.
    std::vector<std::array<double, kCandidateCount>> looks;
    long long growth = static_cast<long long>(kCandidateCount);
    const long long perLeaf = 2LL * m_horizon;
    // What a look one action deep costs: kept back for the look without the
    // opponents' plans that a doomed decision falls back to.
    const long long fallback = static_cast<long long>(kCandidateCount) * (1 + perLeaf);
    long long lastCost = 0;
    for (int depth = 1; depth <= m_horizon; ++depth) {
        if (depth > 1 && m_ticks + lastCost * growth > m_budget - fallback) {
            break;
        }
        const long long ticksBefore = m_ticks;
        std::array<double, kCandidateCount> values;
        values.fill(-std::numeric_limits<double>::infinity());
        const long long previousLeaves = std::max(m_leaves, 1LL);
        m_leaves = 0;
        m_seen.clear();
        Explore(model, 0, depth, root, 0.0, 0U, &values);
        if (m_exhausted) {
            break;
        }
        looks.push_back(values);
        lastCost = m_ticks - ticksBefore;
        // Lines that meet are judged once, so the leaves grow by less than the
        // candidates per depth; the next depth is expected to grow alike.
        growth =
            std::clamp((m_leaves + previousLeaves - 1) / previousLeaves, 1LL, static_cast<long long>(kCandidateCount));
    }
    m_depth = static_cast<int>(looks.size());
    std::size_t chosen = Best(looks);
    // The opponents' plans are a guess. When every line ends in death or a
    // trap with them, one played as if they stood still may still get clear:
    // an opponent expected to step into the only way out may not.
    if (!looks.empty() && looks.back()[chosen] < kDoomed / 2) {
        std::array<double, kCandidateCount> values;
        values.fill(-std::numeric_limits<double>::infinity());
        m_foresee = false;
        m_seen.clear();
        Explore(model, 0, 1, root, 0.0, 0U, &values);
        m_foresee = true;
        const std::size_t idle = Best({values});
        if (!m_exhausted && values[idle] > looks.back()[chosen]) {
            chosen = idle;
        }
    }
    // The tiles of the window tell one map, or one stage of the blocks' fall, from another.
    const auto tiles = static_cast<std::uint64_t>(std::hash<std::string>{}(model.tiles));
    std::vector<int> seen{view.self.x, view.self.y, static_cast<int>(tiles & 0x7fffffffU),
                          static_cast<int>(tiles >> 33U)};
    for (const PlayerView::Other& other : view.others) {
        seen.insert(seen.end(), {other.id, other.position.x, other.position.y});
    }
    for (const PlayerView::BombInfo& bomb : view.bombs) {
        seen.insert(seen.end(), {bomb.position.x, bomb.position.y, bomb.timer});
    }
    if (!looks.empty()) {
        chosen = BreakCycle(seen, looks, chosen);
    }
    m_decided.push_back({std::move(seen), chosen});
    if (m_decided.size() > kLongestCycle) {
        m_decided.pop_front();
    }
    if (kCandidates[chosen] == Action::BOMB) {
        m_own.Laid(view.self);
    }
    const TickInput expected = CarefulPlans(model, m_far);
    for (const PlayerView::Other& other : view.others) {
        const auto k = static_cast<std::size_t>(std::find(m_ids.begin(), m_ids.end(), other.id) - m_ids.begin());
        if (k < m_ids.size() && (m_far >> k & 1U) == 0) {
            m_expected.push_back({other.id, other.position, expected.actions[k]});
        }
    }
    return kCandidates[chosen];
}

// Two deterministic players can fall into a cycle: each choice is the best
// the look-ahead sees, and the same states come round again and again until
// the round ends. When this state came before within the longest cycle and
// the same action was taken there, another that the deepest look rates
// nearly as well and out of danger breaks the cycle.
std::size_t SearchPlayer::BreakCycle(const std::vector<int>& seen,
                                     const std::vector<std::array<double, kCandidateCount>>& looks,
                                     std::size_t chosen) const {
    const bool repeated = std::any_of(m_decided.begin(), m_decided.end(), [&](const Decided& decided) {
        return decided.chosen == chosen && decided.seen == seen;
    });
    if (!repeated) {
        return chosen;
    }
    std::vector<std::array<double, kCandidateCount>> others = looks;
    for (std::array<double, kCandidateCount>& look : others) {
        look[chosen] = -std::numeric_limits<double>::infinity();
    }
    const std::size_t other = Best(others);
    const double value = looks.back()[other];
    return value > kCornered && value > looks.back()[chosen] - kCycleSlack ? other : chosen;
}

// Among first actions the deepest look rates alike, the shallower looks
// decide: the sooner a danger is left or a gain made, the better.
std::size_t SearchPlayer::Best(const std::vector<std::array<double, kCandidateCount>>& looks) {
    std::size_t chosen = 0;
    for (std::size_t candidate = 1; candidate < std::size(kCandidates); ++candidate) {
        for (auto look = looks.rbegin(); look != looks.rend(); ++look) {
            if ((*look)[candidate] != (*look)[chosen]) {
                chosen = (*look)[candidate] > (*look)[chosen] ? candidate : chosen;
                break;
            }
        }
    }
    return chosen;
}

double SearchPlayer::Explore(const GameState& state, int depth, int maxDepth, const Frontiers& frontiers, double gained,
                             unsigned dead, std::array<double, kCandidateCount>* rootValues) {
    if (depth == maxDepth) {
        ++m_leaves;
        return Judge(state, frontiers, gained, depth, dead);
    }
    // The opponents decide on the state as the tick starts, whatever this player does in it.
    TickInput input = ForeseeOpponents(state, dead);
    std::vector<PlayerState> waited;
    double bestValue = -std::numeric_limits<double>::infinity();
    for (std::size_t candidate = 0; candidate < std::size(kCandidates); ++candidate) {
        const Action action = kCandidates[candidate];
        if (m_exhausted) {
            break;
        }
        GameState next = state;
        input.actions[kSelf] = action;
        const TickEvents events = Simulate(next, input);
        if (action == Action::NONE) {
            waited = next.players;
        } else if (events.actions.empty() || (!events.actions[kSelf].valid && next.players == waited) ||
                   (action != Action::BOMB && state.bombs.empty() &&
                    next.players[kSelf].position == state.players[kSelf].position)) {
            // The same as waiting, which is tried first. A move that failed
            // because an opponent stepped onto the same tile is not while a
            // bomb is ticking: it kept the opponent out of a way it needs.
            // With none, keeping it out only puts off the round, tick after
            // tick, against an opponent that tries again.
            continue;
        }
        double value = Outcome(state, std::move(next), events, depth, maxDepth, frontiers, gained, dead);
        // While a bomb ticks, an opponent beside the tile this player steps
        // onto may step there too, whatever it was expected to do: both stay.
        // The move is worth what the worse of the two gives, except in the
        // look with the opponents standing still.
        const auto move = std::find(std::begin(kMoves), std::end(kMoves), action);
        const bool contestable = move != std::end(kMoves) && !state.bombs.empty() && m_foresee;
        const Position target =
            contestable ? Step(state.players[kSelf].position, static_cast<std::size_t>(move - std::begin(kMoves)))
                        : state.players[kSelf].position;
        const std::size_t rival = contestable ? Contender(state, target, input, dead) : 0;
        if (rival != 0 && value > kDoomed / 2 && !m_exhausted) {
            TickInput contested = input;
            for (std::size_t direction = 0; direction < 4; ++direction) {
                if (Step(state.players[rival].position, direction) == target) {
                    contested.actions[rival] = kMoves[direction];
                }
            }
            GameState blocked = state;
            const TickEvents blockedEvents = Simulate(blocked, contested);
            value = std::min(value, Outcome(state, std::move(blocked), blockedEvents, depth, maxDepth, frontiers,
                                            gained, dead));
        }
        if (rootValues != nullptr) {
            (*rootValues)[candidate] = value;
        }
        bestValue = std::max(bestValue, value);
    }
    return bestValue;
}

// What one tick of the tree leads to, from `state` to `next`: death, or the
// value of the look on from there; a line met before takes its value.
double SearchPlayer::Outcome(const GameState& state, GameState next, const TickEvents& events, int depth, int maxDepth,
                             const Frontiers& frontiers, double gained, unsigned dead) {
    if (m_exhausted) {
        return -std::numeric_limits<double>::infinity();
    }
    if (!next.players[kSelf].alive) {
        return kDeath + depth;
    }
    unsigned killed = dead;
    double reward = gained;
    for (const Death& death : events.deaths) {
        const unsigned bit = 1U << static_cast<unsigned>(death.id - 1);
        reward += (killed & bit) == 0 ? CatchWorth(death) : 0.0;
        killed |= bit;
    }
    Revive(next, 1);
    const std::vector<int> key = LineKey(next, depth + 1, killed);
    if (const auto seen = m_seen.find(key); seen != m_seen.end()) {
        return seen->second;
    }
    Frontiers moved = frontiers;
    moved.Expand(state, m_far, m_marks);
    moved.Survive(next, events.blasts, m_far);
    for (const BlockDestroyed& block : events.blocksDestroyed) {
        reward += block.by == kSelfId ? BlockValue(depth) : 0.0;
    }
    const double value = Explore(next, depth + 1, maxDepth, moved, reward, killed, nullptr);
    m_seen.emplace(key, value);
    return value;
}

// The first opponent in reach, alive, beside `target` and not expected to
// step onto it already: one that could contest a step there. 0 when none.
std::size_t SearchPlayer::Contender(const GameState& state, Position target, const TickInput& expected,
                                    unsigned dead) const {
    for (std::size_t k = 1; k < state.players.size(); ++k) {
        const Position other = state.players[k].position;
        if (((dead | m_far) >> k & 1U) != 0 || !state.players[k].alive ||
            std::abs(other.x - target.x) + std::abs(other.y - target.y) != 1) {
            continue;
        }
        const auto move = std::find(std::begin(kMoves), std::end(kMoves), expected.actions[k]);
        if (move == std::end(kMoves) || Step(other, static_cast<std::size_t>(move - std::begin(kMoves))) != target) {
            return k;
        }
    }
    return 0;
}

// A death by a bomb on the board as the decision started, or by one of this
// player's, is its doing; one by a bomb an opponent is only expected to lay
// rests on a guess at that opponent's plan.
double SearchPlayer::CatchWorth(const Death& death) const {
    const int by = death.by.value_or(kUnknownOwner);
    const bool laid = by == kSelfId || by > kMaxPlayers || (m_armed >> static_cast<unsigned>(by - 1) & 1U) != 0;
    return laid ? kCaught : ForeseenWorth(kCaught, by);
}

// What a catch or trap that rests on an opponent's expected bomb is worth: as
// much as a sure one when the plan has foretold that opponent well, little
// when it has not.
double SearchPlayer::ForeseenWorth(double sure, int modelId) const {
    const double trust = Trust(modelId);
    return std::max(kForeseenCatch, sure * trust * trust);
}

unsigned SearchPlayer::GuessedBombers(const GameState& state) const {
    unsigned guessed = 0;
    for (const Bomb& bomb : state.bombs) {
        const bool opponent = bomb.owner != kSelfId && bomb.owner <= kMaxPlayers;
        const unsigned bit = opponent ? 1U << static_cast<unsigned>(bomb.owner - 1) : 0U;
        guessed |= (m_armed & bit) == 0 ? bit : 0U;
    }
    return guessed;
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
            fromBomb = std::min(fromBomb, m_distances[static_cast<std::size_t>(leaf.IndexOf(bomb.position))]);
        }
    }
    return live >= m_rules.maxBombs ? fromBomb
                                    : m_distances[static_cast<std::size_t>(leaf.IndexOf(leaf.players[kSelf].position))];
}

// Plays the bombs out from a leaf twice. First this player holds its tile while
// the opponents play on as expected: can it still get clear, which opponents
// are caught (they die while it holds and it gets clear after) or have no way
// out whatever they do, which blocks fall. Then every opponent lays a bomb at
// once: is the tile a trap.
double SearchPlayer::Judge(const GameState& leaf, const Frontiers& frontiers, double gained, int elapsed,
                           unsigned dead) {
    // A region a player may stand in loses only the tiles blasts cover, at most
    // 4 * blast + 1 per bomb. Within the horizon only the bombs on the board go
    // off, and those laid in its first two ticks: by an opponent, no more than
    // its free bombs and the ones going off first. A region larger than all
    // their blasts always keeps a tile, and it is no longer followed.
    const std::size_t clear =
        (2 * leaf.bombs.size() + (leaf.players.size() - 1) * static_cast<std::size_t>(m_rules.maxBombs)) *
        (4 * static_cast<std::size_t>(m_rules.blast) + 1);
    GameState world = leaf;
    const int standing = leaf.IndexOf(leaf.players[kSelf].position);
    std::vector<int> mine{standing};
    std::vector<int> afterCatch;
    Frontiers theirs = frontiers;
    int survived = 0;
    bool inDanger = false;
    bool holding = true;
    unsigned caught = 0;
    // Opponents with a bomb they are only expected to lay: what traps them
    // rests on a guess at their plan.
    unsigned foreseen = GuessedBombers(leaf);
    // Holding the tile traps an opponent only if no blast reaches the tile
    // before that opponent's last way out is gone.
    std::vector<bool> trapped(theirs.held.size(), false);
    // When one of its bombs first reached where each opponent stood, if one did.
    std::vector<int> stillCaught(theirs.held.size(), -1);
    // The way out again, should the opponents near it come at it instead of
    // playing as expected: each steps toward its tile from where it stood as
    // the decision started, a step a tick, and every tile beside one may be
    // taken by it or contested, so the way out does not go there.
    std::vector<Position> chasers;
    const Position self = leaf.players[kSelf].position;
    for (std::size_t k = 1; k < leaf.players.size(); ++k) {
        const Position other = leaf.PositionOf(m_standing[k]);
        if (((dead | m_far) >> k & 1U) == 0 &&
            std::abs(other.x - self.x) + std::abs(other.y - self.y) <= kChaseReach + elapsed) {
            chasers.push_back(other);
        }
    }
    if (!chasers.empty()) {
        m_chaseSteps.From(leaf, self, kChaseReach + 2 * elapsed + m_horizon);
    }
    for (int tick = 0; tick < elapsed; ++tick) {
        Chase(chasers, leaf, m_chaseSteps);
    }
    std::vector<int> chased{standing};
    for (int tick = 0; tick < m_horizon && !mine.empty() && !world.bombs.empty(); ++tick) {
        if (!chasers.empty() && !chased.empty()) {
            chased = ExpandAwayFrom(chased, world, chasers, clear, m_marks);
            Chase(chasers, world, m_chaseSteps);
        }
        mine = Expand(mine, world, kSelf, clear, m_marks);
        if (caught != 0) {
            afterCatch = Expand(afterCatch, world, kSelf, clear, m_marks);
        }
        theirs.Expand(world, m_far, m_marks);
        std::vector<Position> own;
        for (const Bomb& bomb : world.bombs) {
            if (bomb.owner == kSelfId) {
                own.push_back(bomb.position);
            }
        }
        const TickEvents events = Simulate(world, HoldAndContest(world, ForeseeOpponents(world, dead | caught)));
        for (const Position bomb : own) {
            if (world.BombAt(bomb) != nullptr) {
                continue;
            }
            for (std::size_t k = 0; k < stillCaught.size(); ++k) {
                if (stillCaught[k] < 0 && Reaches(leaf, bomb, leaf.PositionOf(m_standing[k + 1]), m_rules.blast)) {
                    stillCaught[k] = elapsed + tick + 1;
                }
            }
        }
        theirs.Survive(world, events.blasts, m_far);
        foreseen |= GuessedBombers(world);
        inDanger = inDanger || Covered(world, events.blasts, standing);
        holding = holding && world.players[kSelf].alive;
        for (const Death& death : events.deaths) {
            const unsigned bit = 1U << static_cast<unsigned>(death.id - 1);
            if (death.id != kSelfId && holding && ((dead | caught) & bit) == 0) {
                afterCatch = caught == 0 ? std::vector<int>{standing} : afterCatch;
                caught |= bit;
                foreseen |= CatchWorth(death) < kCaught ? bit : 0U;
            }
        }
        for (std::size_t k = 0; k < trapped.size(); ++k) {
            trapped[k] = trapped[k] || (!inDanger && theirs.held[k].empty());
        }
        Survive(mine, world, events.blasts, clear);
        Survive(chased, world, events.blasts, clear);
        Survive(afterCatch, world, events.blasts, clear);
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
    value += chasers.empty() || !chased.empty() ? 0.0 : kChased;
    value += kOwnRoom * std::min(kOwnRoomCap, Room(mine, clear));
    for (std::size_t k = 0; k < theirs.held.size(); ++k) {
        const unsigned bit = 1U << (k + 1);
        if (((dead | m_far) & bit) != 0) {
            continue;
        }
        if (trapped[k]) {
            value += (foreseen & bit) != 0 ? ForeseenWorth(kKill, static_cast<int>(k) + 2) : kKill;
        } else if ((caught & bit) != 0 && !afterCatch.empty()) {
            value += (foreseen & bit) != 0 ? ForeseenWorth(kCaught, static_cast<int>(k) + 2) : kCaught;
        } else {
            value -= kTheirRoom * Room(theirs.held[k], Frontiers::kFollowed);
            value += stillCaught[k] < 0 ? 0.0 : kStillCaught - kStillDelay * stillCaught[k];
        }
    }

    GameState threatened = leaf;
    std::vector<int> cornered{standing};
    TickInput everyoneBombs;
    everyoneBombs.actions.assign(leaf.players.size(), Action::BOMB);
    everyoneBombs.actions[kSelf] = Action::NONE;
    for (std::size_t k = 1; k < leaf.players.size(); ++k) {
        everyoneBombs.actions[k] = ((dead | m_far) >> k & 1U) != 0 ? Action::NONE : Action::BOMB;
    }
    for (int tick = 0; tick < m_horizon && !cornered.empty() && (tick == 0 || !threatened.bombs.empty()); ++tick) {
        cornered = Expand(cornered, threatened, kSelf, clear, m_marks);
        const TickEvents events = Simulate(threatened, tick == 0 ? everyoneBombs : TickInput{});
        Survive(cornered, threatened, events.blasts, clear);
        Revive(threatened, 0);
    }
    return cornered.empty() ? value + kCornered : value;
}

}  // namespace Arena
