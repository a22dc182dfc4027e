#pragma once

#include <list>
#include <vector>

#include <Marten/Vector2.h>

#include "World/TulipSearches.h"

class BombManager;
class PlayerManager;
namespace Marten {
class EventManager;
}

/// The tile map: a character grid indexed grid[x][y] and a navigation graph
/// with one node per tile (index y * width + x) and unit edges between
/// side-by-side non-wall tiles. The graph's shape is built once per round by
/// Create; Update only refreshes tile characters.
class GameMap {
public:
    using Grid = std::vector<std::vector<char>>;

    GameMap() = default;
    GameMap(const GameMap&) = delete;
    GameMap& operator=(const GameMap&) = delete;

    /// Builds grid, nodes and edges from data, which holds width * height tile
    /// bytes row after row (tile (x, y) at data[y * width + x]). A width or
    /// height of 0 or less, or a tile count beyond the int range, gives an
    /// empty 0 x 0 map.
    void Create(int width, int height, const char* data);
    /// Refreshes the map from data (width * height bytes, as for Create):
    /// writes 'P' into data on present players' tiles, copies the tiles into
    /// the grid, marks blast danger and bombs, updates the nodes and fires one
    /// "mapChanged" event before returning. Players and bombs outside the map
    /// are ignored.
    ///
    /// Reads the players, the bombs and the event manager of the game
    /// manager; defined with the game manager, so the world model never
    /// depends on it.
    void Update(char* data);
    /// The same with the players and bombs to mark and the event manager
    /// that delivers the event given explicitly.
    void Update(char* data, const PlayerManager& players, const BombManager& bombs, Marten::EventManager& events);
    /// Adds the edges of one tile to its left, upper, right and lower
    /// non-wall neighbours (none for a wall).
    void AddTileEdges(int index);

    /// The live grid. Only Update writes it; read or copy it.
    Grid& GetGrid() { return m_grid; }
    const Grid& GetGrid() const { return m_grid; }
    TulipGraph& GetGraph() { return m_graph; }
    const TulipGraph& GetGraph() const { return m_graph; }

    /// y * width + x for a tile inside the map; -1 (no node) outside it.
    int GetIndex(const Vector2<int>& position) const;
    /// (index % width, index / width); (0, 0) for an empty map.
    Vector2<int> GetPosition(int index) const;
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    /// True when position lies inside the map.
    bool Contains(const Vector2<int>& position) const;
    /// The tile byte at a node index; '+' (a wall) for an index outside the map.
    char GetTile(int index) const;
    /// Number of '#' tiles: set by Create, only lowered by Update.
    int GetBlockCount() const { return m_blockCount; }
    static bool IsBlock(char c) { return c == '#'; }
    static bool IsFree(char c) { return c == '.' || c == ' '; }

    /// Shortest path (A*) from one tile to another: node indices, both ends
    /// included. Empty when the target cannot be reached, when from equals
    /// to, and when either lies outside the map.
    std::list<int> GetPath(const Vector2<int>& from, const Vector2<int>& to) const;

private:
    void SetTile(int index, char tile);
    void RefreshCross(const Vector2<int>& centre);

    Grid m_grid;
    TulipGraph m_graph{false};
    int m_blockCount = 0;
    int m_width = 0;
    int m_height = 0;
    /// The grid again, row after row like the server's text, so a new map is
    /// compared with the current one in long contiguous runs.
    std::vector<char> m_rows;
};
