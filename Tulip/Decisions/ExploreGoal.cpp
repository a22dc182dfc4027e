/*
 * Plans a bombing route by graph search from the bot's tile and replaces it on each map change.
 * The event handler plans through Activate directly, so a plan can exist before Process is first
 * called; Process then just runs the subgoals.
 */
#include "Decisions/ExploreGoal.h"

#include <functional>
#include <list>

#include "Movement/FollowPathGoal.h"
#include "GameManager.h"
#include "World/MapChangedEvent.h"
#include "World/TulipSearches.h"

ExploreGoal::ExploreGoal(const Vector2<int>* position) : m_position(position) {
    GameManager::GetInstance().GetEventManager().AddEventListener(
        kMapChanged, std::bind(&ExploreGoal::OnMapChanged, this, std::placeholders::_1), this);
}

void ExploreGoal::Activate() {
    m_status = Marten::GOAL_ACTIVE;
    GameMap& map = GameManager::GetInstance().GetMap();
    // The index lookup and the search need a start tile on the map, so this test must come first.
    if (!map.Contains(*m_position)) {
        return;
    }
    const TulipDijkstraSearch search(map.GetGraph(), map.GetIndex(*m_position));
    const std::list<int> path = search.GetPath();
    if (!path.empty()) {
        AddGoal(new FollowPathGoal(path, m_position, true));
    }
}

int ExploreGoal::Process() {
    ActivateIfInactive();
    m_status = ProcessSubgoals();
    return m_status;
}

void ExploreGoal::End() {
    GameManager::GetInstance().GetEventManager().RemoveEventListener(
        kMapChanged, std::bind(&ExploreGoal::OnMapChanged, this, std::placeholders::_1), this);
}

// Clear has to precede Activate, which only adds: the route computed on the old map would
// otherwise stay among the subgoals.
void ExploreGoal::OnMapChanged(const Marten::Event* /*event*/) {
    Clear();
    Activate();
}
