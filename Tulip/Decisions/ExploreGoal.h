#pragma once

#include <Marten/Event.h>
#include <Marten/Goals.h>
#include <Marten/Vector2.h>

/// Walks the bot to the nearest destructible block and bombs it open,
/// choosing the block afresh after every map update. Listens for
/// "mapChanged" from construction until End().
class ExploreGoal : public Marten::CompositeGoal {
public:
    /// position: the bot's own position, not owned.
    explicit ExploreGoal(const Vector2<int>* position);

    /// Searches the nearest reachable '#' and pushes a FollowPathGoal that
    /// bombs it; pushes nothing when none is reachable or the bot is off the map.
    void Activate() override;
    /// Processes the path; completes at once when no block is reachable.
    int Process() override;
    /// Removes the "mapChanged" listener; the parent calls it before deleting the goal.
    void End() override;

    /// Drops the current plan and plans again from the bot's current tile.
    void OnMapChanged(const Marten::Event* event);

private:
    const Vector2<int>* m_position;
};
