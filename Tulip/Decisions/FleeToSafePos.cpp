/*
 * Looks for roomy floor by repeating one grid search with an ever weaker demand for clearance, and
 * hands the first route found to a path-following subgoal. A map change discards that route,
 * refreshes the grid copy and starts again from the widest radius.
 */
#include "Decisions/FleeToSafePos.h"

#include <functional>

#include "Movement/FollowPathGoal.h"
#include "GameManager.h"
#include "World/MapChangedEvent.h"

namespace {
constexpr int kWidestRadius = 5;
}  // namespace

FleeToSafePos::FleeToSafePos(const Vector2<int>* position, const TileGrid& grid) : m_grid(grid), m_position(position) {
    GameManager::GetInstance().GetEventManager().AddEventListener(
        kMapChanged, std::bind(&FleeToSafePos::OnMapChanged, this, std::placeholders::_1), this);
}

void FleeToSafePos::Activate() {
    m_status = Marten::GOAL_ACTIVE;
    // Clearance outranks distance: a far tile open at radius 5 wins over a near one open only at
    // 4. Each radius that fails costs one full search, so a plan takes at most five.
    for (int radius = kWidestRadius; radius >= 1; --radius) {
        const std::list<int> path = FindOpenSafePath(radius);
        if (!path.empty()) {
            AddGoal(new FollowPathGoal(path, m_position, false));
            return;
        }
    }
}

int FleeToSafePos::Process() {
    ActivateIfInactive();
    m_status = ProcessSubgoals();
    return m_status;
}

void FleeToSafePos::End() {
    GameManager::GetInstance().GetEventManager().RemoveEventListener(
        kMapChanged, std::bind(&FleeToSafePos::OnMapChanged, this, std::placeholders::_1), this);
}

void FleeToSafePos::OnMapChanged(const Marten::Event* event) {
    Clear();
    CopyChangedGrid(event, m_grid);
    Activate();
}

std::list<int> FleeToSafePos::FindOpenSafePath(int radius) const {
    GameMap& map = GameManager::GetInstance().GetMap();
    struct Window {
        const TileGrid& grid;
        int width;
        int height;
        int radius;
    };
    // Tiles come from the goal's own copy, bounds from the live map. The goal test refers to this
    // local, which stays valid because the search has finished by the time the function returns.
    const Window window{m_grid, map.GetWidth(), map.GetHeight(), radius};
    // Captured by reference so the goal test fits the callable's small buffer.
    return SearchTileGrid(m_grid, window.width, window.height, *m_position, [&window](char, int x, int y, int) {
        return IsOpenSafeTile(window.grid, window.width, window.height, x, y, window.radius);
    });
}
