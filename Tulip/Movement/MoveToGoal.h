#pragma once

#include <Marten/Event.h>
#include <Marten/Goals.h>
#include <Marten/Vector2.h>

/// Walks the bot to a destination tile along the live map's shortest path,
/// planning afresh from the bot's tile after every map update. Listens for
/// "mapChanged" from construction until End().
class MoveToGoal : public Marten::CompositeGoal {
public:
    /// position: the bot's own position, not owned; target: the destination tile.
    MoveToGoal(const Vector2<int>* position, const Vector2<int>& target);

    /// Plans the path and pushes a FollowPathGoal for it (also for an empty path).
    void Activate() override;
    /// Completes only when the path ran out with the bot on the destination;
    /// fails when the destination cannot be reached or a step fails.
    int Process() override;
    /// Removes the "mapChanged" listener; the parent calls it before deleting the goal.
    void End() override;

    /// Drops the current plan and plans again from the bot's current tile.
    void OnMapChanged(const Marten::Event* event);

private:
    Vector2<int> m_target;
    const Vector2<int>* m_position;
};
