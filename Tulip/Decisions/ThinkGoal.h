#pragma once

#include <Marten/Goals.h>
#include <Marten/Vector2.h>

#include "World/EscapeSearch.h"

/// The bot's top-level goal, processed once after every complete map: flees
/// when the own tile is threatened, otherwise attacks players within 10 tiles
/// while blocks remain, explores towards the nearest block, or, once no block
/// is left, walks to an open tile. It sends nothing itself; its subgoals do.
class ThinkGoal : public Marten::CompositeGoal {
public:
    /// position: the bot's own position inside the player manager, not owned;
    /// it must stay at this address for the goal's life.
    explicit ThinkGoal(const Vector2<int>* position);

    /// Ends and deletes every subgoal and builds the plan afresh.
    void Activate() override;
    /// One decision step: re-plans when the last plan finished, switches to a
    /// FleeGoal when the own tile is threatened, then processes the top
    /// subgoal. While the bot's position lies outside the map nothing is
    /// planned or processed and the status is returned unchanged.
    int Process() override;

private:
    const Vector2<int>* m_position;
    bool m_isFleeing = false;
    // The grid judged in each cycle; kept so that each cycle's copy reuses
    // the memory of the one before.
    TileGrid m_grid;
};
