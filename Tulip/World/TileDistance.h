#pragma once

#include <cstdlib>

/// Tiles between two coordinates on one axis. Positions come from the server
/// and may lie anywhere in the int range, so the difference is taken in a
/// wider type.
inline long long TileDistance(int from, int to) {
    return std::llabs(static_cast<long long>(from) - to);
}
