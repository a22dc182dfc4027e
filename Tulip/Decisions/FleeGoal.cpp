/*
 * Plans an escape on a private grid copy and answers a missing route with a chat line. Planning
 * runs on activation and again on each map change, so a bot that stays trapped sends a new line
 * for each changed map.
 */
#include "Decisions/FleeGoal.h"

#include <cstdlib>
#include <functional>

#include "Movement/FollowPathGoal.h"
#include "GameManager.h"
#include "Protocol/Commands.h"
#include "World/MapChangedEvent.h"

// Taking the remainder before abs keeps its argument within -47 to 47, so even the lowest int is
// handled. For example, -50 leaves -2, then 2, and 2 / 4 picks taunt 0; 47 / 4 picks the last one,
// 11.
std::string TauntLine(int randomValue) {
    // 48 is four times the number of taunts: four residues pick each one.
    const int residue = std::abs(randomValue % 48);
    return SayCommand(kTaunts[static_cast<std::size_t>(residue / 4)]);
}

FleeGoal::FleeGoal(const Vector2<int>* position, const TileGrid& grid) : m_grid(grid), m_position(position) {
    GameManager::GetInstance().GetEventManager().AddEventListener(
        kMapChanged, std::bind(&FleeGoal::OnMapChanged, this, std::placeholders::_1), this);
}

void FleeGoal::Activate() {
    m_status = Marten::GOAL_ACTIVE;
    GameManager& game = GameManager::GetInstance();
    GameMap& map = game.GetMap();
    if (!map.Contains(*m_position)) {
        m_path.clear();
        return;
    }
    m_path = FindEscapePath(*m_position, m_grid);
    if (!m_path.empty()) {
        AddGoal(new FollowPathGoal(m_path, m_position, false));
        return;
    }
    const std::string line = TauntLine(std::rand());
    game.GetNetworkManager().Send(line.data(), static_cast<int>(line.size()));
}

int FleeGoal::Process() {
    ActivateIfInactive();
    m_status = ProcessSubgoals();
    return m_status;
}

void FleeGoal::End() {
    GameManager::GetInstance().GetEventManager().RemoveEventListener(
        kMapChanged, std::bind(&FleeGoal::OnMapChanged, this, std::placeholders::_1), this);
}

void FleeGoal::OnMapChanged(const Marten::Event* event) {
    Clear();
    // The copy must be refreshed before Activate, which searches m_grid and not the live map's
    // tiles.
    CopyChangedGrid(event, m_grid);
    Activate();
}
