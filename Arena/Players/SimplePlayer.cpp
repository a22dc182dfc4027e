#include "Players/SimplePlayer.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace Arena {

namespace {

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

}  // namespace

Action SimplePlayer::Decide(const PlayerView& view) {
    m_own.Refresh(view);
    const Action action = Choose(view, m_own.Count());
    if (action == Action::BOMB) {
        m_own.Laid(view.self);
    }
    return action;
}

Action SimplePlayer::Choose(const PlayerView& view, int liveBombs) const {
    BlastForecast forecast(view, m_rules.blast, KnownBombs(view));
    if (forecast.Threatened(view.self)) {
        return FindEscape(view, forecast, view.self, false).first;
    }
    bool canBomb = !HasBomb(view, view.self) && liveBombs < m_rules.maxBombs;
    if (canBomb && WorthBombing(view, forecast, view.self) && CanFleeAfterBombing(view, view.self)) {
        return Action::BOMB;
    }
    return canBomb ? WalkToTarget(view, forecast) : Action::NONE;
}

std::vector<BlastForecast::PlannedBomb> SimplePlayer::KnownBombs(const PlayerView& view) {
    std::vector<BlastForecast::PlannedBomb> bombs;
    for (const PlayerView::BombInfo& bomb : view.bombs) {
        bombs.push_back({bomb.position, bomb.timer});
    }
    return bombs;
}

bool SimplePlayer::WorthBombing(const PlayerView& view, const BlastForecast& forecast, Position from) const {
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
bool SimplePlayer::CanFleeAfterBombing(const PlayerView& view, Position at) const {
    std::vector<BlastForecast::PlannedBomb> bombs = KnownBombs(view);
    bombs.push_back({at, m_rules.bombTimer + 1});
    BlastForecast withBomb(view, m_rules.blast, bombs);
    return FindEscape(view, withBomb, at, true).found;
}

// Walks over tiles no known blast will reach to the nearest tile worth a bomb
// that leaves a way out; without one, towards the nearest opponent.
Action SimplePlayer::WalkToTarget(const PlayerView& view, const BlastForecast& forecast) const {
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

int SimplePlayer::DistanceToOpponent(const PlayerView& view, Position from) {
    int best = std::numeric_limits<int>::max();
    for (const PlayerView::Other& other : view.others) {
        best = std::min(best, std::abs(other.position.x - from.x) + std::abs(other.position.y - from.y));
    }
    return best;
}

}  // namespace Arena
