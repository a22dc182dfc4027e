#pragma once

#include <functional>
#include <list>
#include <vector>

#include <Marten/Vector2.h>

/// A tile grid indexed grid[x][y]; each byte is a map character (32 and
/// above) or, below 32 (signed, negatives included), the ticks until a blast
/// reaches the tile.
using TileGrid = std::vector<std::vector<char>>;

/// Decides whether the tile (x, y), holding byte tile and reached after
/// distance steps, ends a search.
using TileGoalTest = std::function<bool(char tile, int x, int y, int distance)>;

/// Breadth-first search over a width x height tile grid from start, one tick
/// per step. Free floor ('.', ' ') and threat values are entered; any other
/// tile only as the start. A tile whose threat value is exactly one more than
/// its distance is dropped (the bot would arrive as it blows); the first popped
/// tile that passes isGoal ends the search. Neighbours are queued in the order
/// x - 1, x + 1, y - 1, y + 1, so of equally near goals the one queued first
/// wins. The start is not marked visited, so it may be reached again later.
///
/// Returns the node indices (y * width + x) from start to the tile found, both
/// included; empty when no tile passes, when start lies outside the map or
/// when the grid is smaller than width x height.
std::list<int> SearchTileGrid(const TileGrid& grid, int width, int height, const Vector2<int>& start,
                              const TileGoalTest& isGoal);

/// A tile the bot may stay on: free floor, or a blast that is over (threat
/// value below the distance) by the time the bot arrives.
bool IsEscapeTile(char tile, int distance);

/// Free floor with no wall ('+') in the half-open window of columns
/// x - radius .. x + radius - 1 and rows y - radius .. y + radius - 1; window
/// tiles outside the width x height map are ignored. A threat value never passes.
bool IsOpenSafeTile(const TileGrid& grid, int width, int height, int x, int y, int radius);

/// The nearest escape tile from start and the route to it, on a width x height grid.
std::list<int> FindEscapePath(const Vector2<int>& start, const TileGrid& grid, int width, int height);

/// The same on the dimensions of the live map of the game manager; defined
/// with the game manager, so the world model never depends on it.
std::list<int> FindEscapePath(const Vector2<int>& start, const TileGrid& grid);
