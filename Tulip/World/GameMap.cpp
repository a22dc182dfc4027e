#include "World/GameMap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include <Marten/Event.h>
#include <Marten/EventManager.h>

#include "World/BombManager.h"
#include "World/MapChangedEvent.h"
#include "World/PlayerManager.h"

namespace {

constexpr char kWall = '+';
// Bytes compared at once when looking for the tiles a new map changes.
constexpr std::size_t kCompareRun = 64;
// A blast reaches this many tiles in each direction (see BombManager).
constexpr int kBlastReach = 2;

}  // namespace

void GameMap::Create(int width, int height, const char* data) {
    m_width = 0;
    m_height = 0;
    m_blockCount = 0;
    m_grid.clear();
    m_rows.clear();
    m_graph.Clear();
    if (width <= 0 || height <= 0 || static_cast<std::int64_t>(width) * height > std::numeric_limits<int>::max()) {
        return;
    }
    m_width = width;
    m_height = height;
    m_grid.assign(static_cast<std::size_t>(width), std::vector<char>(static_cast<std::size_t>(height), 0));
    m_rows.assign(data, data + static_cast<std::ptrdiff_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int index = y * width + x;
            const char tile = data[index];
            m_grid[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = tile;
            if (IsBlock(tile)) {
                ++m_blockCount;
            }
            m_graph.AddNode(TulipNode(index, Vector2<int>(x, y), tile));
        }
    }
    for (int index = 0; index < width * height; ++index) {
        AddTileEdges(index);
    }
}

// Adding left and up before right and down, and letting the graph mirror
// every edge, leaves each tile's list in the order up, left, right, down: the
// up and left entries are the mirrors appended while those lower-numbered
// tiles were processed.
void GameMap::AddTileEdges(int index) {
    if (index < 0 || index >= m_width * m_height) {
        return;
    }
    const Vector2<int> position = GetPosition(index);
    if (m_grid[static_cast<std::size_t>(position.x)][static_cast<std::size_t>(position.y)] == kWall) {
        return;
    }
    const Vector2<int> neighbours[] = {
        {position.x - 1, position.y},
        {position.x, position.y - 1},
        {position.x + 1, position.y},
        {position.x, position.y + 1},
    };
    for (const Vector2<int>& neighbour : neighbours) {
        if (Contains(neighbour) &&
            m_grid[static_cast<std::size_t>(neighbour.x)][static_cast<std::size_t>(neighbour.y)] != kWall) {
            m_graph.AddEdge(Marten::GraphEdge(index, GetIndex(neighbour), 1));
        }
    }
}

// The nodes and the row copy mirror the grid between updates, so only tiles
// whose byte changes are written: the ones where the new text differs from
// the row copy, found in long runs, and the crosses of the bombs, where
// danger and bomb marks go, refreshed at the end.
void GameMap::Update(char* data, const PlayerManager& players, const BombManager& bombs, Marten::EventManager& events) {
    for (const auto& [id, player] : players.GetPlayers()) {
        if (!player.IsAbsent() && Contains(player.GetPosition())) {
            data[GetIndex(player.GetPosition())] = 'P';
        }
    }

    const std::size_t tileCount = m_rows.size();
    for (std::size_t start = 0; start < tileCount; start += kCompareRun) {
        const std::size_t length = std::min(kCompareRun, tileCount - start);
        if (std::memcmp(m_rows.data() + start, data + start, length) == 0) {
            continue;
        }
        for (std::size_t index = start; index < start + length; ++index) {
            if (m_rows[index] != data[index]) {
                const char old = m_rows[index];
                if (IsBlock(old)) {
                    --m_blockCount;
                }
                SetTile(static_cast<int>(index), data[index]);
            }
        }
    }

    bombs.MarkBlastDanger(m_grid, m_width, m_height);

    const Vector2<int>& ownPosition = players.GetOwnPosition();
    for (const Bomb& bomb : bombs.GetBombs()) {
        // The bot's own tile stays enterable so the searches can start there.
        if (Contains(bomb.m_position) && !(bomb.m_position == ownPosition)) {
            m_grid[static_cast<std::size_t>(bomb.m_position.x)][static_cast<std::size_t>(bomb.m_position.y)] = 'B';
        }
    }
    for (const Bomb& bomb : bombs.GetBombs()) {
        if (Contains(bomb.m_position)) {
            RefreshCross(bomb.m_position);
        }
    }

    const auto event = Marten::MakeEvent<MapChangedEvent>();
    event->m_map = this;
    events.FireEvent(event, 0);
}

void GameMap::SetTile(int index, char tile) {
    const Vector2<int> position = GetPosition(index);
    m_grid[static_cast<std::size_t>(position.x)][static_cast<std::size_t>(position.y)] = tile;
    m_rows[static_cast<std::size_t>(index)] = tile;
    m_graph.GetNode(index).m_tile = tile;
}

// Brings the row copy and the nodes of a bomb's cross up to the grid, which
// the danger analysis and the bomb marks write directly.
void GameMap::RefreshCross(const Vector2<int>& centre) {
    auto refresh = [this](int x, int y) {
        const int index = y * m_width + x;
        const char tile = m_grid[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
        m_rows[static_cast<std::size_t>(index)] = tile;
        m_graph.GetNode(index).m_tile = tile;
    };
    for (int x = std::max(0, centre.x - kBlastReach); x <= std::min(m_width - 1, centre.x + kBlastReach); ++x) {
        refresh(x, centre.y);
    }
    for (int y = std::max(0, centre.y - kBlastReach); y <= std::min(m_height - 1, centre.y + kBlastReach); ++y) {
        refresh(centre.x, y);
    }
}

int GameMap::GetIndex(const Vector2<int>& position) const {
    return Contains(position) ? position.y * m_width + position.x : -1;
}

Vector2<int> GameMap::GetPosition(int index) const {
    if (m_width <= 0) {
        return Vector2<int>(0, 0);
    }
    return Vector2<int>(index % m_width, index / m_width);
}

bool GameMap::Contains(const Vector2<int>& position) const {
    return position.x >= 0 && position.x < m_width && position.y >= 0 && position.y < m_height;
}

char GameMap::GetTile(int index) const {
    if (index < 0 || index >= m_width * m_height) {
        return kWall;
    }
    const Vector2<int> position = GetPosition(index);
    return m_grid[static_cast<std::size_t>(position.x)][static_cast<std::size_t>(position.y)];
}

std::list<int> GameMap::GetPath(const Vector2<int>& from, const Vector2<int>& to) const {
    std::list<int> path;
    if (!Contains(from) || !Contains(to)) {
        return path;
    }
    const TulipAStarSearch search(m_graph, GetIndex(from), GetIndex(to));
    search.GetPath(path);
    return path;
}
