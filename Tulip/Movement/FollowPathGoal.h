#pragma once

#include <list>

#include <Marten/Goals.h>
#include <Marten/Vector2.h>

/// Walks a path of node indices one edge at a time, one TraverseEdgeGoal per
/// edge. With bombBlocks set, a destructible block ('#') as the next tile is
/// bombed (BombGoal) instead of entered.
class FollowPathGoal : public Marten::CompositeGoal {
public:
    /// Copies path (first node: the bot's tile when planned; last: the
    /// destination). position: the bot's own position, not owned, handed on
    /// to every subgoal.
    FollowPathGoal(const std::list<int>& path, const Vector2<int>* position, bool bombBlocks);

    /// Pushes the goal for the first edge; nothing for a path shorter than 2.
    void Activate() override;
    /// Processes the current edge's goal; when it completes with more nodes
    /// left, drops the first node and pushes the next edge's goal. Completes
    /// once the path is used up, fails when an edge's goal fails.
    int Process() override;

private:
    std::list<int> m_path;
    bool m_bombBlocks;
    const Vector2<int>* m_position;
};
