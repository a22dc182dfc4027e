/*
 * Checks a single step against the live map and the bot's position, then sends its move command.
 * Completion means the command was handed over, not that the bot has moved.
 */
#include "Movement/TraverseEdgeGoal.h"

#include "GameManager.h"
#include "Protocol/Commands.h"

namespace {

// A tile the blast reaches next tick: stepping onto it means standing in it.
constexpr char kBlastNextTick = 1;

bool IsTileIndex(GameMap& map, int index) {
    return index >= 0 && index < map.GetWidth() * map.GetHeight();
}

}  // namespace

TraverseEdgeGoal::TraverseEdgeGoal(const Vector2<int>* position, const Marten::GraphEdge& edge)
    : m_position(position), m_edge(edge) {}

void TraverseEdgeGoal::Activate() {
    m_status = Marten::GOAL_COMPLETE;
    GameManager& game = GameManager::GetInstance();
    GameMap& map = game.GetMap();
    // GetPosition does no range check, so an index from a larger, earlier map would yield
    // coordinates off the grid.
    if (!IsTileIndex(map, m_edge.GetFrom()) || !IsTileIndex(map, m_edge.GetTo())) {
        m_status = Marten::GOAL_FAILED;
        return;
    }
    const Vector2<int> from = map.GetPosition(m_edge.GetFrom());
    const Vector2<int> to = map.GetPosition(m_edge.GetTo());
    if (map.GetTile(m_edge.GetTo()) == kBlastNextTick) {
        m_status = Marten::GOAL_FAILED;
        return;
    }
    // A command carries only a direction, so sent from another tile it would lead somewhere other
    // than the edge's end.
    if (m_position->x != from.x || m_position->y != from.y) {
        m_status = Marten::GOAL_FAILED;
        return;
    }
    const std::string_view command = MoveCommand(from, to);
    game.GetNetworkManager().Send(command.data(), static_cast<int>(command.size()));
}

int TraverseEdgeGoal::Process() {
    if (m_status != Marten::GOAL_ACTIVE) {
        Activate();
    }
    return m_status;
}
