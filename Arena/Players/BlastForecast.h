#pragma once

#include "Players/PlayerView.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace Arena {

/// Where and when the known bombs will blast. Times count actions from now: a
/// tile with time t is covered at the end of the tick of this player's t-th
/// action from now (a bomb listed with timer 1 blasts after the action sent now).
class BlastForecast {
public:
    struct PlannedBomb {
        Position position;
        int timer = 0;
    };

    BlastForecast(const PlayerView& view, int reach, const std::vector<PlannedBomb>& bombs);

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

}  // namespace Arena
