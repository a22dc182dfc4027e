/*
 * Plays out a planned list of node indices, one subgoal per step. Activate looks only at the first
 * two nodes and pushes the goal for that step. Process runs it and, on success, drops the front
 * node and calls Activate for the next one.
 */
#include "Movement/FollowPathGoal.h"

#include <iterator>

#include <Marten/GraphEdge.h>

#include "Movement/BombGoal.h"
#include "GameManager.h"
#include "Movement/TraverseEdgeGoal.h"

FollowPathGoal::FollowPathGoal(const std::list<int>& path, const Vector2<int>* position, bool bombBlocks)
    : m_path(path), m_bombBlocks(bombBlocks), m_position(position) {}

void FollowPathGoal::Activate() {
    m_status = Marten::GOAL_ACTIVE;
    if (m_path.size() < 2) {
        return;
    }
    const int from = m_path.front();
    const int to = *std::next(m_path.begin());
    GameMap& map = GameManager::GetInstance().GetMap();
    if (m_bombBlocks && map.IsBlock(map.GetTile(to))) {
        AddGoal(new BombGoal(m_position));
        return;
    }
    AddGoal(new TraverseEdgeGoal(m_position, Marten::GraphEdge(from, to, 1)));
}

int FollowPathGoal::Process() {
    ActivateIfInactive();
    m_status = ProcessSubgoals();
    if (m_status == Marten::GOAL_COMPLETE && m_path.size() > 1) {
        // The finished edge goal stays on the stack below the next one until
        // the next ProcessSubgoals removes it.
        m_path.pop_front();
        // Activate sets the status back to active, so the new step waits for the next Process
        // call.
        Activate();
    }
    return m_status;
}
