#pragma once

#include <list>

#include <Marten/Event.h>
#include <Marten/Goals.h>
#include <Marten/Vector2.h>

#include "World/EscapeSearch.h"

/// Once no block is left, walks the bot to the nearest open tile: free floor
/// with no wall close around it, trying a clearance of 5 first and narrowing
/// it down to 1. Keeps its own copy of the live grid, refreshed on every
/// "mapChanged"; listens from construction until End().
class FleeToSafePos : public Marten::CompositeGoal {
public:
    /// position: the bot's own position, not owned; grid: copied.
    FleeToSafePos(const Vector2<int>* position, const TileGrid& grid);

    /// Pushes a FollowPathGoal (never bombing) to the nearest open tile at the
    /// widest radius that finds one; nothing when no radius does.
    void Activate() override;
    /// Processes the path; completes at once when nothing was found.
    int Process() override;
    /// Removes the "mapChanged" listener; the parent calls it before deleting the goal.
    void End() override;

    /// Drops the plan, copies the changed map's grid and plans again.
    void OnMapChanged(const Marten::Event* event);

    /// The route from the bot's tile to the nearest tile of the grid copy that
    /// is open at this radius (IsOpenSafeTile), both included; empty when none
    /// is reachable.
    std::list<int> FindOpenSafePath(int radius) const;

private:
    TileGrid m_grid;
    const Vector2<int>* m_position;
};
