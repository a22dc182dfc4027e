/*
 * Turns the byte of the tile under the bot into a two-valued score and supplies the goal that acts
 * on it.
 */
#include "Decisions/BombRiskEval.h"

#include <cstddef>

#include "Decisions/FleeGoal.h"

namespace {
constexpr double kThreatened = 100.0;
constexpr double kSafe = 0.0;
}  // namespace

BombRiskEval::BombRiskEval(const Vector2<int>* position, const TileGrid* grid) : m_position(position), m_grid(grid) {}

double BombRiskEval::Desirability() const {
    const Vector2<int>& position = *m_position;
    if (position.x < 0 || position.y < 0 || static_cast<std::size_t>(position.x) >= m_grid->size()) {
        return kSafe;
    }
    const std::vector<char>& column = (*m_grid)[static_cast<std::size_t>(position.x)];
    if (static_cast<std::size_t>(position.y) >= column.size()) {
        return kSafe;
    }
    const char tile = column[static_cast<std::size_t>(position.y)];
    // The signed cast keeps a negative timer such as -1 below 32 even where plain char is unsigned
    // and would read 255; 'B' is 66 in ASCII, so it needs its own test.
    return (static_cast<signed char>(tile) < 32 || tile == 'B') ? kThreatened : kSafe;
}

Marten::BaseGoal* BombRiskEval::CreateGoal() const {
    return new FleeGoal(m_position, *m_grid);
}
