#pragma once

#include <Marten/Vector2.h>

#include "World/EscapeSearch.h"
#include "Decisions/Evaluator.h"

/// Judges the danger of the tile the bot stands on in a grid whose blast
/// threats are marked. Holds both pointers without owning them; they must
/// outlive the evaluator.
class BombRiskEval : public Evaluator {
public:
    BombRiskEval(const Vector2<int>* position, const TileGrid* grid);

    /// 100.0 when the own tile holds a threat value (below 32, signed) or a
    /// bomb ('B'), otherwise 0.0; also 0.0 when the position lies outside the grid.
    double Desirability() const override;
    /// A new FleeGoal on the position and a copy of the grid; the caller owns it.
    Marten::BaseGoal* CreateGoal() const override;

private:
    const Vector2<int>* m_position;
    const TileGrid* m_grid;
};
