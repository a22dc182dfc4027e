#pragma once

#include <Marten/Goals.h>
#include <Marten/Vector2.h>

/// Hunts one player: walks up to a free tile next to it and, once the bot is
/// in line with it within a blast's reach, hands over to a BombGoal. Done when
/// the target is missing from the latest players list.
class AttackGoal : public Marten::CompositeGoal {
public:
    /// targetId: the player's id in the player table; position: the bot's own
    /// position, not owned.
    AttackGoal(int targetId, const Vector2<int>* position);

    /// Pushes a MoveToGoal to the first free neighbour of the target (left,
    /// right, up, down), or to the tile (0, 0) when none is free.
    void Activate() override;
    /// Completes at once when the target is absent or unknown; bombs when in
    /// line; re-plans when the target has moved.
    int Process() override;

private:
    int m_targetId;
    const Vector2<int>* m_position;
    Vector2<int> m_lastTargetPos;
};
