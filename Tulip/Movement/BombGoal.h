#pragma once

#include <Marten/Goals.h>
#include <Marten/Vector2.h>

/// Lays a bomb on the bot's tile, but only when the bot can get away from it:
/// an escape tile must lie at most three steps away once the planned blast is
/// marked on a copy of the live grid. Decides once, on activation.
class BombGoal : public Marten::AtomicGoal {
public:
    /// position: the bot's own position; not owned, read at activation.
    explicit BombGoal(const Vector2<int>* position);

    /// Sends "BOMB\n" and completes when the escape route has 1 to 4 entries;
    /// otherwise (route too long, no route at all, position off the map)
    /// fails without sending anything.
    void Activate() override;
    /// Activates when not active; returns the status.
    int Process() override;

private:
    const Vector2<int>* m_position;
};
