#include "Engine/MapGenerator.h"

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace Arena {

namespace {

void CheckSide(const char* name, int side) {
    if (side < kMinGeneratedSide || side > kMaxMapSide) {
        throw std::invalid_argument(std::string("map ") + name + " must be " + std::to_string(kMinGeneratedSide) +
                                    " to " + std::to_string(kMaxMapSide) + ", got " + std::to_string(side));
    }
}

// std::mt19937_64's output is fixed by the standard, the distributions are not;
// turning its bits into [0, 1) by hand keeps maps identical on every machine.
double UnitInterval(std::mt19937_64& random) {
    return static_cast<double>(random() >> 11) * 0x1.0p-53;
}

}  // namespace

std::uint64_t RoundSeed(std::uint64_t matchSeed, int round) {
    return matchSeed + static_cast<std::uint64_t>(round);
}

MapLayout GenerateMap(int width, int height, double blocks, std::uint64_t seed) {
    CheckSide("width", width);
    CheckSide("height", height);
    if (!(blocks >= 0.0 && blocks <= 1.0)) {
        throw std::invalid_argument("block share must be between 0 and 1");
    }

    MapLayout map;
    map.width = width;
    map.height = height;
    map.spawns = {{1, 1}, {width - 2, 1}, {1, height - 2}, {width - 2, height - 2}};
    std::vector<bool> keepFree(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), false);
    auto index = [width](int x, int y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
    };
    for (Position spawn : map.spawns) {
        int towardsX = spawn.x == 1 ? 1 : -1;
        int towardsY = spawn.y == 1 ? 1 : -1;
        keepFree[index(spawn.x, spawn.y)] = true;
        keepFree[index(spawn.x + towardsX, spawn.y)] = true;
        keepFree[index(spawn.x, spawn.y + towardsY)] = true;
    }

    std::mt19937_64 random(seed);
    map.tiles.assign(keepFree.size(), kFloor);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bool border = x == 0 || y == 0 || x == width - 1 || y == height - 1;
            bool pillar = x % 2 == 0 && y % 2 == 0;
            char& tile = map.tiles[index(x, y)];
            if (border || pillar) {
                tile = kWall;
            } else if (!keepFree[index(x, y)] && UnitInterval(random) < blocks) {
                tile = kBlock;
            }
        }
    }
    // With even sides a spawn can fall where a pillar would stand. A spawn must be
    // standable; one of its neighbours along the border is never a pillar, so it
    // always keeps a free way out.
    for (Position spawn : map.spawns) {
        map.tiles[index(spawn.x, spawn.y)] = kFloor;
    }
    return map;
}

}  // namespace Arena
