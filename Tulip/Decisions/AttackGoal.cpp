#include "Decisions/AttackGoal.h"

#include <cstddef>
#include <cstdlib>

#include "Movement/BombGoal.h"
#include "GameManager.h"
#include "Movement/MoveToGoal.h"
#include "World/TileDistance.h"

namespace {

// A blast reaches two tiles along its row and its column.
constexpr int kBlastReach = 2;

// The target's record, or null when the table has no player with this id
// (the table is emptied at a round's end).
const PlayerInfo* FindPlayer(int id) {
    const auto& players = GameManager::GetInstance().GetPlayerManager().GetPlayers();
    const auto found = players.find(id);
    return found == players.end() ? nullptr : &found->second;
}

bool IsStandable(char tile) {
    return tile == '.' || tile == ' ' || static_cast<signed char>(tile) < 32;
}

bool IsInLine(const Vector2<int>& own, const Vector2<int>& target) {
    return (own.y == target.y && TileDistance(own.x, target.x) <= kBlastReach) ||
           (own.x == target.x && TileDistance(own.y, target.y) <= kBlastReach);
}

}  // namespace

AttackGoal::AttackGoal(int targetId, const Vector2<int>* position)
    : m_targetId(targetId), m_position(position), m_lastTargetPos(0, 0) {}

void AttackGoal::Activate() {
    m_status = Marten::GOAL_ACTIVE;
    const PlayerInfo* target = FindPlayer(m_targetId);
    if (target == nullptr) {
        return;
    }
    m_lastTargetPos = target->GetPosition();
    GameMap& map = GameManager::GetInstance().GetMap();
    const TileGrid& grid = map.GetGrid();
    Vector2<int> destination(0, 0);
    // The target's position comes from the server and may lie at the edge of
    // the int range: step from it in a wider type.
    const long long tx = m_lastTargetPos.x;
    const long long ty = m_lastTargetPos.y;
    const long long neighbours[][2] = {{tx - 1, ty}, {tx + 1, ty}, {tx, ty - 1}, {tx, ty + 1}};
    for (const auto& [x, y] : neighbours) {
        if (x < 0 || y < 0 || x >= map.GetWidth() || y >= map.GetHeight()) {
            continue;
        }
        if (IsStandable(grid[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)])) {
            destination = Vector2<int>(static_cast<int>(x), static_cast<int>(y));
            break;
        }
    }
    AddGoal(new MoveToGoal(m_position, destination));
}

int AttackGoal::Process() {
    const PlayerInfo* target = FindPlayer(m_targetId);
    if (target == nullptr || target->IsAbsent()) {
        m_status = Marten::GOAL_COMPLETE;
        return m_status;
    }
    ActivateIfInactive();
    const Vector2<int> targetPosition = target->GetPosition();
    if (IsInLine(*m_position, targetPosition)) {
        Clear();
        AddGoal(new BombGoal(m_position));
    } else if (targetPosition != m_lastTargetPos) {
        Clear();
        Activate();
    }
    m_status = ProcessSubgoals();
    return m_status;
}
