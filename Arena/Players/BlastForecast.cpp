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

}  // namespace Arena
