/*
 * Gets the bot to a target tile by handing the map's path to a FollowPathGoal and judging the
 * outcome by the bot's real position. Each map change replaces that subgoal with a newly planned
 * one; commands go out only when Process runs.
 */
#include "Movement/MoveToGoal.h"

#include <functional>
#include <list>

#include "Movement/FollowPathGoal.h"
#include "GameManager.h"
#include "World/MapChangedEvent.h"

MoveToGoal::MoveToGoal(const Vector2<int>* position, const Vector2<int>& target)
    : m_target(target), m_position(position) {
    // The callback holds a raw this, so End must run before the goal is destroyed.
    GameManager::GetInstance().GetEventManager().AddEventListener(
        kMapChanged, std::bind(&MoveToGoal::OnMapChanged, this, std::placeholders::_1), this);
}

void MoveToGoal::Activate() {
    m_status = Marten::GOAL_ACTIVE;
    GameMap& map = GameManager::GetInstance().GetMap();
    std::list<int> path;
    // Off the map there is nothing to plan from; the empty path fails the move.
    if (map.Contains(*m_position)) {
        path = map.GetPath(*m_position, m_target);
    }
    AddGoal(new FollowPathGoal(path, m_position, true));
}

int MoveToGoal::Process() {
    ActivateIfInactive();
    const int status = ProcessSubgoals();
    if (status == Marten::GOAL_FAILED) {
        m_status = status;
        return status;
    }
    // A path of one node or none also finishes without a step, so only the position tells arrival
    // from no route.
    if (status == Marten::GOAL_COMPLETE) {
        m_status =
            (m_position->x == m_target.x && m_position->y == m_target.y) ? Marten::GOAL_COMPLETE : Marten::GOAL_FAILED;
        return m_status;
    }
    m_status = status;
    return status;
}

void MoveToGoal::End() {
    GameManager::GetInstance().GetEventManager().RemoveEventListener(
        kMapChanged, std::bind(&MoveToGoal::OnMapChanged, this, std::placeholders::_1), this);
}

void MoveToGoal::OnMapChanged(const Marten::Event* /*event*/) {
    Clear();
    Activate();
}
