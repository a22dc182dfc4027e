#include "Players/BlastForecast.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <utility>

namespace Arena {

BlastForecast::BlastForecast(const PlayerView& view, int reach, const std::vector<PlannedBomb>& bombs) : m_view(view) {
    // Bombs go off in time order; a blast sets off every bomb it reaches at
    // its own time, and a block opens only for blasts strictly later than
    // the one that destroyed it, as the rules clear blocks after each tick.
    std::vector<int> times;
    for (const PlannedBomb& bomb : bombs) {
        times.push_back(bomb.timer);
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
        m_clearedAt.push_back({Index(origin), time});
        auto cover = [&](Position tile) {
            m_danger.push_back({Index(tile), time});
            m_horizon = std::max(m_horizon, time);
            // The bomb on the tile, if any, goes off with this blast: a tile
            // holds one bomb at most.
            for (std::size_t other = bombs.size(); other-- > 0;) {
                if (bombs[other].position == tile) {
                    if (!done[other] && times[other] > time) {
                        times[other] = time;
                        pending.emplace(time, other);
                    }
                    break;
                }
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
                    if (Find(m_blockGoneAt, Index(tile)) == nullptr) {
                        m_blockGoneAt.push_back({Index(tile), time});
                    }
                    break;
                }
                cover(tile);
            }
        }
    }
    std::sort(m_danger.begin(), m_danger.end());
    m_danger.erase(std::unique(m_danger.begin(), m_danger.end()), m_danger.end());
}

}  // namespace Arena
