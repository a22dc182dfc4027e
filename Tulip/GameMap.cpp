#include "GameMap.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <Marten/Event.h>

#include "GameManager.h"
#include "MapChangedEvent.h"

namespace {

constexpr char kWall = '+';
// Columns handled together when the row-major text meets the column-major
// grid, so both sides are walked through cache lines that stay loaded.
constexpr int kColumnBlock = 32;

}  // namespace

void GameMap::Create(int width, int height, const char* data) {
    m_width = 0;
    m_height = 0;
    m_blockCount = 0;
    m_grid.clear();
    m_graph.Clear();
    if (width <= 0 || height <= 0 ||
        static_cast<std::int64_t>(width) * height > std::numeric_limits<int>::max()) {
        return;
    }
    m_width = width;
    m_height = height;
    m_grid.assign(static_cast<std::size_t>(width), std::vector<char>(static_cast<std::size_t>(height), 0));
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

// The nodes mirror the grid between updates, so only tiles whose byte
// changes are written to a node: the ones the text changes here, and the
// crosses of the bombs, where danger and bomb marks go, refreshed at the end.
void GameMap::Update(char* data) {
    GameManager& game = GameManager::GetInstance();
    PlayerManager& players = game.GetPlayerManager();
    const BombManager& bombs = game.GetBombManager();

    for (const auto& [id, player] : players.GetPlayers()) {
        if (!player.IsAbsent() && Contains(player.GetPosition())) {
            data[GetIndex(player.GetPosition())] = 'P';
        }
    }

    for (int firstColumn = 0; firstColumn < m_width; firstColumn += kColumnBlock) {
        const int endColumn = std::min(m_width, firstColumn + kColumnBlock);
        for (int y = 0; y < m_height; ++y) {
            const char* row = data + static_cast<std::ptrdiff_t>(y) * m_width;
            for (int x = firstColumn; x < endColumn; ++x) {
                char& tile = m_grid[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
                if (tile != row[x]) {
                    if (IsBlock(tile)) {
                        --m_blockCount;
                    }
                    tile = row[x];
                    m_graph.GetNode(y * m_width + x).m_tile = tile;
                }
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

    auto refreshNode = [this](int x, int y) {
        m_graph.GetNode(y * m_width + x).m_tile = m_grid[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
    };
    for (const Bomb& bomb : bombs.GetBombs()) {
        if (!Contains(bomb.m_position)) {
            continue;
        }
        const Vector2<int> centre = bomb.m_position;
        for (int x = std::max(0, centre.x - 2); x <= std::min(m_width - 1, centre.x + 2); ++x) {
            refreshNode(x, centre.y);
        }
        for (int y = std::max(0, centre.y - 2); y <= std::min(m_height - 1, centre.y + 2); ++y) {
            refreshNode(centre.x, y);
        }
    }

    const auto event = Marten::MakeEvent<MapChangedEvent>();
    event->m_map = this;
    game.GetEventManager().FireEvent(event, 0);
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
