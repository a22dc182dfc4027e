#pragma once

#include "Players/PlayerView.h"

#include <algorithm>
#include <compare>
#include <iterator>
#include <limits>
#include <optional>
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
        return std::binary_search(m_danger.begin(), m_danger.end(), Timed{Index(position), time});
    }

    bool Threatened(Position position) const { return LastDanger(Index(position)) != nullptr; }

    /// When the first blast covers the tile; for a bomb's tile, when the bomb goes off.
    std::optional<int> FirstDanger(Position position) const {
        auto first = std::lower_bound(m_danger.begin(), m_danger.end(),
                                      Timed{Index(position), std::numeric_limits<int>::min()});
        return first == m_danger.end() || first->index != Index(position) ? std::nullopt
                                                                          : std::optional<int>(first->time);
    }

    // Safe to stand on from `time` on: no blast left to come.
    bool SafeFrom(Position position, int time) const {
        const Timed* last = LastDanger(Index(position));
        return last == nullptr || last->time < time;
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
        const Timed* bomb = Find(m_clearedAt, Index(position));
        return bomb == nullptr || bomb->time < time;
    }

    bool BlockScheduled(Position position) const { return Find(m_blockGoneAt, Index(position)) != nullptr; }

private:
    // A tile and a time, ordered by tile, then time. The tables are short
    // (a few tiles per bomb), so plain vectors, the danger table sorted, beat
    // hash maps here: a forecast is made several times per decision.
    struct Timed {
        int index = 0;
        int time = 0;

        friend auto operator<=>(const Timed&, const Timed&) = default;
    };

    static const Timed* Find(const std::vector<Timed>& table, int index) {
        for (const Timed& entry : table) {
            if (entry.index == index) {
                return &entry;
            }
        }
        return nullptr;
    }

    // The latest blast on the tile, or nullptr when none will reach it.
    const Timed* LastDanger(int index) const {
        auto after = std::upper_bound(m_danger.begin(), m_danger.end(), Timed{index, std::numeric_limits<int>::max()});
        return after == m_danger.begin() || std::prev(after)->index != index ? nullptr : &*std::prev(after);
    }

    bool BlockGoneBefore(Position position, int time) const {
        const Timed* gone = Find(m_blockGoneAt, Index(position));
        return gone != nullptr && gone->time < time;
    }

    const PlayerView& m_view;
    std::vector<Timed> m_danger;       ///< sorted, each pair once, once built
    std::vector<Timed> m_clearedAt;    ///< a bomb's tile and when its blast clears it
    std::vector<Timed> m_blockGoneAt;  ///< a block's tile and its first blast
    int m_horizon = 0;
};

}  // namespace Arena
