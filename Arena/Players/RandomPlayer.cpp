/*
 * Lays a bomb about one time in ten when it may, otherwise picks among the open neighbouring
 * tiles, or waits when there are none.
 */
#include "Players/RandomPlayer.h"

#include <vector>

namespace Arena {

Action RandomPlayer::Decide(const PlayerView& view) {
    m_own.Refresh(view);
    bool canBomb = !HasBomb(view, view.self) && m_own.Count() < m_rules.maxBombs;
    // The generator is drawn from here only when a bomb is allowed.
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

}  // namespace Arena
