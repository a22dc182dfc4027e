/*
 * Chooses one course for the bot and delegates it to subgoals. Process first makes sure a plan
 * exists, then copies the live grid, judges the bot's tile on that copy and may replace the plan
 * with a flight before it runs the subgoals.
 */
#include "Decisions/ThinkGoal.h"

#include "Decisions/AttackGoal.h"
#include "Decisions/BombRiskEval.h"
#include "Decisions/ExploreGoal.h"
#include "Decisions/FleeGoal.h"
#include "Decisions/FleeToSafePos.h"
#include "GameManager.h"
#include "World/TileDistance.h"

namespace {
// Players this close in both axes are hunted.
constexpr int kAttackRange = 10;
}  // namespace

ThinkGoal::ThinkGoal(const Vector2<int>* position) : m_position(position) {}

void ThinkGoal::Activate() {
    m_isFleeing = false;
    m_status = Marten::GOAL_ACTIVE;
    Clear();

    GameManager& game = GameManager::GetInstance();
    if (!game.NoBlocksLeft()) {
        bool attacking = false;
        // Ascending ids: the highest qualifying id ends on top and runs first.
        for (const auto& [id, player] : game.GetPlayerManager().GetPlayers()) {
            if (player.IsAbsent()) {
                continue;
            }
            const Vector2<int> other = player.GetPosition();
            // Both axes must qualify, so the range is a square: offsets of 10 and 10 count, 11 and
            // 0 do not.
            if (TileDistance(m_position->x, other.x) <= kAttackRange &&
                TileDistance(m_position->y, other.y) <= kAttackRange) {
                AddGoal(new AttackGoal(id, m_position));
                attacking = true;
            }
        }
        if (attacking) {
            return;
        }
    }
    // With blocks left, this is reached only when nobody was in range; with none left, attacks
    // were not considered at all.
    if (game.NoBlocksLeft()) {
        AddGoal(new FleeToSafePos(m_position, game.GetMap().GetGrid()));
    } else {
        AddGoal(new ExploreGoal(m_position));
    }
}

int ThinkGoal::Process() {
    GameMap& map = GameManager::GetInstance().GetMap();
    if (!map.Contains(*m_position)) {
        return m_status;
    }
    ActivateIfInactive();
    m_grid = map.GetGrid();
    const BombRiskEval risk(m_position, &m_grid);
    // The flag keeps a running flight from being rebuilt in each cycle while the tile is still
    // threatened. Activate resets it, so a fresh plan can be interrupted again.
    if (!m_isFleeing && risk.Desirability() > 0.0) {
        Clear();
        m_isFleeing = true;
        AddGoal(new FleeGoal(m_position, m_grid));
    }
    m_status = ProcessSubgoals();
    return m_status;
}
