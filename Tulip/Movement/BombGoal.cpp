#include "Movement/BombGoal.h"

#include <cstddef>

#include "World/EscapeSearch.h"
#include "GameManager.h"
#include "Protocol/Commands.h"

namespace {

// The planned bomb is judged as if it blew in 5 ticks.
constexpr char kPlannedBlast = 5;
constexpr int kBlastReach = 2;
// The route includes the start: at most 3 steps to safety.
constexpr std::size_t kMaxEscapeEntries = 4;

bool IsFreeFloor(char tile) {
    return tile == '.' || tile == ' ';
}

// One grid kept for every decision, so each copy reuses the memory of the
// last one.
TileGrid& ScratchGrid() {
    static TileGrid grid;
    return grid;
}

}  // namespace

BombGoal::BombGoal(const Vector2<int>* position) : m_position(position) {}

void BombGoal::Activate() {
    GameManager& game = GameManager::GetInstance();
    GameMap& map = game.GetMap();
    const int width = map.GetWidth();
    const int height = map.GetHeight();
    const Vector2<int> position = *m_position;
    m_status = Marten::GOAL_FAILED;
    if (!map.Contains(position)) {
        return;
    }

    TileGrid& grid = ScratchGrid();
    grid = map.GetGrid();
    for (int x = position.x - kBlastReach; x <= position.x + kBlastReach; ++x) {
        if (x >= 0 && x < width &&
            IsFreeFloor(grid[static_cast<std::size_t>(x)][static_cast<std::size_t>(position.y)])) {
            grid[static_cast<std::size_t>(x)][static_cast<std::size_t>(position.y)] = kPlannedBlast;
        }
    }
    for (int y = position.y - kBlastReach; y <= position.y + kBlastReach; ++y) {
        if (y >= 0 && y < height &&
            IsFreeFloor(grid[static_cast<std::size_t>(position.x)][static_cast<std::size_t>(y)])) {
            grid[static_cast<std::size_t>(position.x)][static_cast<std::size_t>(y)] = kPlannedBlast;
        }
    }
    game.GetBombManager().MarkBlastDanger(grid);

    // No route at all means a dead end: laying the bomb there would kill the bot.
    const std::list<int> route = FindEscapePath(position, grid);
    if (route.empty() || route.size() > kMaxEscapeEntries) {
        return;
    }
    game.GetNetworkManager().Send(BombCommand().data(), static_cast<int>(BombCommand().size()));
    m_status = Marten::GOAL_COMPLETE;
}

int BombGoal::Process() {
    if (m_status != Marten::GOAL_ACTIVE) {
        Activate();
    }
    return m_status;
}
