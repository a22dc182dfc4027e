#include "World/EscapeSearch.h"

#include <cstddef>

namespace {

struct QueueEntry {
    int from;
    int node;
    int distance;
};

bool IsFreeFloor(char tile) {
    return tile == '.' || tile == ' ';
}

bool IsThreat(char tile) {
    return static_cast<signed char>(tile) < 32;
}

bool IsPassable(char tile) {
    return IsFreeFloor(tile) || IsThreat(tile);
}

bool CoversMap(const TileGrid& grid, int width, int height) {
    if (width <= 0 || height <= 0 || grid.size() < static_cast<std::size_t>(width)) {
        return false;
    }
    for (int x = 0; x < width; ++x) {
        if (grid[static_cast<std::size_t>(x)].size() < static_cast<std::size_t>(height)) {
            return false;
        }
    }
    return true;
}

char TileAt(const TileGrid& grid, int x, int y) {
    return grid[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
}

bool IsOnMap(const Vector2<int>& position, int width, int height) {
    return position.x >= 0 && position.x < width && position.y >= 0 && position.y < height;
}

}  // namespace

std::list<int> SearchTileGrid(const TileGrid& grid, int width, int height, const Vector2<int>& start,
                              const TileGoalTest& isGoal) {
    std::list<int> route;
    if (!CoversMap(grid, width, height) || !IsOnMap(start, width, height)) {
        return route;
    }
    const std::size_t tileCount = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<bool> visited(tileCount, false);
    std::vector<int> parent(tileCount, 0);
    // A vector read from a moving head is a queue that never gives memory back
    // mid-search; every tile is queued at most once, the start at most twice.
    std::vector<QueueEntry> queue;
    queue.reserve(tileCount + 1);

    const int source = start.y * width + start.x;
    // The start is deliberately left unvisited: a start that is a dead end now
    // may be safe when the bot comes back to it later.
    queue.push_back({source, source, 0});
    int found = -1;
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const QueueEntry entry = queue[head];
        parent[static_cast<std::size_t>(entry.node)] = entry.from;
        const int x = entry.node % width;
        const int y = entry.node / width;
        const char tile = TileAt(grid, x, y);
        // Arriving one tick before the blast means standing in it when it goes off.
        if (IsThreat(tile) && static_cast<signed char>(tile) == entry.distance + 1) {
            continue;
        }
        if (isGoal(tile, x, y, entry.distance)) {
            found = entry.node;
            break;
        }
        const Vector2<int> neighbours[] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
        for (const Vector2<int>& next : neighbours) {
            if (!IsOnMap(next, width, height) || !IsPassable(TileAt(grid, next.x, next.y))) {
                continue;
            }
            const int index = next.y * width + next.x;
            if (!visited[static_cast<std::size_t>(index)]) {
                visited[static_cast<std::size_t>(index)] = true;
                queue.push_back({entry.node, index, entry.distance + 1});
            }
        }
    }
    if (found < 0) {
        return route;
    }
    route.push_front(found);
    while (route.front() != source) {
        route.push_front(parent[static_cast<std::size_t>(route.front())]);
    }
    return route;
}

bool IsEscapeTile(char tile, int distance) {
    return IsFreeFloor(tile) || (IsThreat(tile) && static_cast<signed char>(tile) < distance);
}

bool IsOpenSafeTile(const TileGrid& grid, int width, int height, int x, int y, int radius) {
    if (!IsFreeFloor(TileAt(grid, x, y))) {
        return false;
    }
    // The window is half-open: it stops one short of x + radius and y + radius,
    // so the tile does not sit in its middle.
    for (int i = x - radius; i < x + radius; ++i) {
        if (i < 0 || i >= width) {
            continue;
        }
        for (int j = y - radius; j < y + radius; ++j) {
            if (j >= 0 && j < height && TileAt(grid, i, j) == '+') {
                return false;
            }
        }
    }
    return true;
}

std::list<int> FindEscapePath(const Vector2<int>& start, const TileGrid& grid, int width, int height) {
    return SearchTileGrid(grid, width, height, start,
                          [](char tile, int, int, int distance) { return IsEscapeTile(tile, distance); });
}
