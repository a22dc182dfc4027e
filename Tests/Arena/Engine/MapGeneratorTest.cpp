/*
 * Checks the generator that builds maps from a width, a height, a share of blocks and a seed. The
 * tests work out for each tile what the layout demands, compare one seed with a stored map,
 * measure the share of blocks on a large map, and try sizes and shares outside the limits. The
 * same arguments must give the same map, so a change in how random numbers are drawn or in which
 * order tiles are visited shows up here.
 */
#include "Engine/MapGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Arena::GenerateMap;
using Arena::MapLayout;
using Arena::Position;

// Tiles are stored row by row: on a map 15 wide, (2,1) is at index 1 * 15 + 2 = 17. The
// coordinates are not checked, so callers must stay on the map.
char At(const MapLayout& map, int x, int y) {
    return map.tiles[static_cast<std::size_t>(y * map.width + x)];
}

// True for a spawn and its two neighbours towards the middle of the map, which are kept free of
// blocks so that a player can get away from a first bomb. Spawns sit in the corners, so x == 1
// means the left side and the way in is +1, otherwise -1. On a 15 x 13 map the spawn (13,1)
// protects (12,1) and (13,2).
bool Protected(const MapLayout& map, int x, int y) {
    for (Position spawn : map.spawns) {
        int towardsX = spawn.x == 1 ? 1 : -1;
        int towardsY = spawn.y == 1 ? 1 : -1;
        if ((Position{x, y} == spawn) || (Position{x, y} == Position{spawn.x + towardsX, spawn.y}) ||
            (Position{x, y} == Position{spawn.x, spawn.y + towardsY})) {
            return true;
        }
    }
    return false;
}

struct LayoutCase {
    int width;
    int height;
    // Chance from 0 to 1 that a tile open to blocks becomes one.
    double blocks;
};

void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.width << "x" << c.height << " blocks " << c.blocks;
}

class LayoutTest : public testing::TestWithParam<LayoutCase> {};

// The order of the checks below is the order in which the rules win over each other. A spawn comes
// before a pillar: on a 6 x 6 map the spawn (4,4) has two even coordinates and must still be
// floor. A pillar comes before the protected tiles: there (4,2), just below the spawn (4,1), is a
// wall.
TEST_P(LayoutTest, WallsPillarsSpawnsAndBlocksFollowTheLayout) {
    const LayoutCase& c = GetParam();
    for (std::uint64_t seed : {0ULL, 1ULL, 99ULL}) {
        MapLayout map = GenerateMap(c.width, c.height, c.blocks, seed);
        ASSERT_EQ(map.width, c.width);
        ASSERT_EQ(map.height, c.height);
        ASSERT_EQ(map.tiles.size(), static_cast<std::size_t>(c.width * c.height));
        ASSERT_EQ(map.spawns,
                  (std::vector<Position>{{1, 1}, {c.width - 2, 1}, {1, c.height - 2}, {c.width - 2, c.height - 2}}));
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                char tile = At(map, x, y);
                bool border = x == 0 || y == 0 || x == c.width - 1 || y == c.height - 1;
                bool spawn = std::find(map.spawns.begin(), map.spawns.end(), Position{x, y}) != map.spawns.end();
                bool pillar = x % 2 == 0 && y % 2 == 0;
                SCOPED_TRACE("tile " + std::to_string(x) + "," + std::to_string(y));
                if (border) {
                    EXPECT_EQ(tile, Arena::kWall);
                } else if (spawn) {
                    EXPECT_EQ(tile, Arena::kFloor);
                } else if (pillar) {
                    EXPECT_EQ(tile, Arena::kWall);
                } else if (Protected(map, x, y) || c.blocks == 0.0) {
                    // A share of exactly 0 leaves no blocks anywhere, and a share of exactly 1
                    // fills each tile that is still open. Comparing the doubles directly works,
                    // since both values are exact and come straight from the table.
                    EXPECT_EQ(tile, Arena::kFloor);
                } else if (c.blocks == 1.0) {
                    EXPECT_EQ(tile, Arena::kBlock);
                } else {
                    // With a share in between, block and floor are both possible, so all that can
                    // be said for a single tile is that it is no wall.
                    EXPECT_NE(tile, Arena::kWall);
                }
            }
        }
        for (Position spawn : map.spawns) {
            int exits = 0;
            for (Position step : {Position{1, 0}, Position{-1, 0}, Position{0, 1}, Position{0, -1}}) {
                exits += At(map, spawn.x + step.x, spawn.y + step.y) == Arena::kFloor ? 1 : 0;
            }
            // One and not two, because on maps with an even side a pillar can take one of the two
            // neighbours. On 6 x 6 the spawn (4,1) has (4,2) blocked and gets out through (3,1).
            EXPECT_GE(exits, 1) << "every spawn keeps a way out";
        }
    }
}

// Even sides are included because they put spawns next to or on the pillar grid. On 5 x 5 each
// inner tile is a spawn, a protected tile or the pillar in the middle, so even a share of 1 leaves
// no block.
INSTANTIATE_TEST_SUITE_P(Sizes, LayoutTest,
                         testing::Values(LayoutCase{15, 13, 0.6}, LayoutCase{15, 13, 1.0}, LayoutCase{15, 13, 0.0},
                                         LayoutCase{5, 5, 1.0}, LayoutCase{7, 9, 0.5}, LayoutCase{6, 6, 1.0},
                                         LayoutCase{16, 12, 1.0}, LayoutCase{101, 101, 0.6}));

// The same seed must give this map on every machine and with every standard
// library; a change here changes every recorded match.
TEST(MapGeneratorTest, SeedSevenGivesThisMap) {
    // The corners read as floor in the rows below, since spawns are kept in a separate list and
    // not in the tiles.
    MapLayout map = GenerateMap(15, 13, 0.6, 7);
    EXPECT_EQ(map.Rows(), (std::vector<std::string>{
                              "+++++++++++++++",
                              "+....#.##..#..+",
                              "+.+.+.+#+#+#+.+",
                              "+.#...#.######+",
                              "+#+.+.+#+#+#+.+",
                              "+#..##.#######+",
                              "+#+.+.+#+#+#+.+",
                              "+##.####.####.+",
                              "+#+.+#+.+#+.+.+",
                              "+######.#.##.#+",
                              "+.+#+#+#+.+.+.+",
                              "+..##..#.###..+",
                              "+++++++++++++++",
                          }));
}

// Each map is generated twice and must come out equal. The set drops duplicates, so a size of 20
// means that no two seeds gave the same map.
TEST(MapGeneratorTest, SameSeedSameMapOtherSeedsOtherMaps) {
    std::set<std::string> maps;
    for (std::uint64_t seed = 0; seed < 20; ++seed) {
        MapLayout first = GenerateMap(15, 13, 0.6, seed);
        EXPECT_EQ(first.tiles, GenerateMap(15, 13, 0.6, seed).tiles);
        maps.insert(first.tiles);
    }
    EXPECT_EQ(maps.size(), 20u);
}

// Counts just the tiles where chance decides. On 201 x 201 that is 199 * 199 inner tiles minus 99
// * 99 pillars minus 12 protected ones, or 29788. With so many tiles the standard deviation is at
// most 0.003, so 0.02 leaves ample room, and the fixed seed gives the same result on each run.
TEST(MapGeneratorTest, BlockShareFollowsTheProbability) {
    for (double share : {0.2, 0.6, 0.9}) {
        MapLayout map = GenerateMap(201, 201, share, 3);
        int candidates = 0;
        int blocks = 0;
        for (int y = 1; y < map.height - 1; ++y) {
            for (int x = 1; x < map.width - 1; ++x) {
                if (!(x % 2 == 0 && y % 2 == 0) && !Protected(map, x, y)) {
                    ++candidates;
                    blocks += At(map, x, y) == Arena::kBlock ? 1 : 0;
                }
            }
        }
        EXPECT_NEAR(static_cast<double>(blocks) / candidates, share, 0.02);
    }
}

TEST(MapGeneratorTest, RoundSeedsStartAtTheMatchSeedAndDiffer) {
    EXPECT_EQ(Arena::RoundSeed(42, 0), 42u);
    std::set<std::uint64_t> seeds;
    for (int round = 0; round < 10; ++round) {
        // Starts 3 below the largest 64-bit value, so seeds that count up with the round pass the
        // top within ten rounds. Unsigned arithmetic wraps around to 0 there, and the seeds must
        // still differ.
        seeds.insert(Arena::RoundSeed(std::numeric_limits<std::uint64_t>::max() - 3, round));
    }
    EXPECT_EQ(seeds.size(), 10u);
}

// The smallest side is accepted, and one less is refused for width and height separately.
TEST(MapGeneratorTest, RejectsSizesAndSharesOutOfRange) {
    EXPECT_NO_THROW(GenerateMap(Arena::kMinGeneratedSide, Arena::kMinGeneratedSide, 0.5, 1));
    EXPECT_THROW(GenerateMap(Arena::kMinGeneratedSide - 1, 13, 0.5, 1), std::invalid_argument);
    EXPECT_THROW(GenerateMap(15, Arena::kMinGeneratedSide - 1, 0.5, 1), std::invalid_argument);
    EXPECT_THROW(GenerateMap(Arena::kMaxMapSide + 1, 13, 0.5, 1), std::invalid_argument);
    EXPECT_THROW(GenerateMap(15, -3, 0.5, 1), std::invalid_argument);
    EXPECT_THROW(GenerateMap(15, 13, -0.01, 1), std::invalid_argument);
    EXPECT_THROW(GenerateMap(15, 13, 1.01, 1), std::invalid_argument);
    // Any comparison with NaN is false, so a check that merely asks whether the share is below 0
    // or above 1 would let it pass.
    EXPECT_THROW(GenerateMap(15, 13, std::nan(""), 1), std::invalid_argument);
}

}  // namespace
