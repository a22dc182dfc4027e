/*
 * Checks how bombs turn into danger timers on a map grid. WithBombs builds a manager from a list,
 * MarkBlastDanger writes into a column-first grid, and the result is compared with single tiles or
 * a whole expected grid. A bomb's timer goes two tiles each way, and bombs linked by their reach
 * share the lowest timer. The random test uses NestedLoopDanger, a plain recursive version of the
 * same rules, as its reference; the last test takes the bounds from the live map.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "World/BombManager.h"
#include "Tulip/World/WorldTestSupport.h"

namespace {

using world_test::Grid;
using world_test::GridFromRows;

Grid OpenFloor(int width, int height) {
    return Grid(width, std::vector<char>(height, '.'));
}

BombManager WithBombs(const std::vector<Bomb>& bombs) {
    BombManager manager;
    for (const Bomb& bomb : bombs) {
        manager.AddBomb(bomb);
    }
    return manager;
}

// Every tile where the two grids differ, for readable failures.
std::string Differences(const Grid& actual, const Grid& expected) {
    std::string text;
    for (std::size_t x = 0; x < expected.size(); ++x) {
        for (std::size_t y = 0; y < expected[x].size(); ++y) {
            if (actual[x][y] != expected[x][y]) {
                // Printed as signed numbers, since a tile may hold a negative or unprintable timer
                // as well as a map character.
                text += "(" + std::to_string(x) + "," + std::to_string(y) + ") is " +
                        std::to_string(static_cast<signed char>(actual[x][y])) + " not " +
                        std::to_string(static_cast<signed char>(expected[x][y])) + "; ";
            }
        }
    }
    return text;
}

// Sets every listed tile to value.
void Set(Grid& grid, const std::vector<Vector2<int>>& tiles, char value) {
    for (const Vector2<int>& tile : tiles) {
        grid[tile.x][tile.y] = value;
    }
}

// The tiles of a blast that lie in bounds, up to two steps along row and column. The centre comes
// twice, which makes no difference to Set. Centre (4, 3) in a 5 by 4 map gives (2, 3), (3, 3), (4,
// 3), (4, 1) and (4, 2).
std::vector<Vector2<int>> Cross(Vector2<int> centre, int width, int height) {
    std::vector<Vector2<int>> tiles;
    for (int i = -2; i <= 2; ++i) {
        if (centre.x + i >= 0 && centre.x + i < width)
            tiles.emplace_back(centre.x + i, centre.y);
        if (centre.y + i >= 0 && centre.y + i < height)
            tiles.emplace_back(centre.x, centre.y + i);
    }
    return tiles;
}

TEST(BombManagerTest, AnEmptyBombListLeavesTheGridUnchanged) {
    Grid grid = GridFromRows({"+.#", ". P", "\x03.."});
    const Grid before = grid;
    BombManager().MarkBlastDanger(grid, 3, 3);
    EXPECT_EQ(grid, before);
}

TEST(BombManagerTest, OneBombMarksItsCrossTwoTilesEachWay) {
    Grid grid = OpenFloor(11, 11);
    WithBombs({{{5, 5}, 3}}).MarkBlastDanger(grid, 11, 11);
    Grid expected = OpenFloor(11, 11);
    Set(expected, Cross({5, 5}, 11, 11), 3);
    EXPECT_EQ(Differences(grid, expected), "");
}

TEST(BombManagerTest, AWallDoesNotStopTheBlast) {
    Grid grid = OpenFloor(11, 11);
    grid[6][5] = '+';
    grid[5][4] = '#';
    WithBombs({{{5, 5}, 3}}).MarkBlastDanger(grid, 11, 11);
    EXPECT_EQ(grid[6][5], '+');
    EXPECT_EQ(grid[7][5], 3);
    EXPECT_EQ(grid[5][4], '#');
    EXPECT_EQ(grid[5][3], 3);
}

TEST(BombManagerTest, OnlyFreeFloorAndTimersAreMarkedAndTheSmallestTimerStands) {
    Grid grid = GridFromRows({"..... ", ". P B#", ".\x09\x01..."});
    WithBombs({{{2, 1}, 4}}).MarkBlastDanger(grid, 6, 3);
    EXPECT_EQ(grid[1][1], 4);    // ' '
    EXPECT_EQ(grid[2][1], 4);    // 'P' under the bomb itself is overwritten by its own timer
    EXPECT_EQ(grid[3][1], 4);    // ' '
    EXPECT_EQ(grid[4][1], 'B');  // not markable
    EXPECT_EQ(grid[0][1], 4);
    EXPECT_EQ(grid[2][0], 4);
    EXPECT_EQ(grid[2][2], 1);  // an earlier timer stays
    EXPECT_EQ(grid[1][2], 9);  // outside the cross
}

TEST(BombManagerTest, ABombInTheBlastOfAnEarlierOneGoesOffWithIt) {
    Grid grid = OpenFloor(11, 11);
    // The second bomb is two tiles away and goes off at 4, taking the first with it, so the 9
    // appears nowhere.
    WithBombs({{{5, 5}, 9}, {{7, 5}, 4}}).MarkBlastDanger(grid, 11, 11);
    Grid expected = OpenFloor(11, 11);
    Set(expected, Cross({5, 5}, 11, 11), 4);
    Set(expected, Cross({7, 5}, 11, 11), 4);
    EXPECT_EQ(Differences(grid, expected), "");
}

TEST(BombManagerTest, AChainRunsOnThroughSeveralBombsInEitherListOrder) {
    for (bool reversed : {false, true}) {
        // Each bomb is two tiles from the next, so the 2 of the last one runs back over (3, 3) and
        // (3, 1) to (1, 1).
        std::vector<Bomb> bombs = {{{1, 1}, 20}, {{3, 1}, 15}, {{3, 3}, 12}, {{5, 3}, 2}};
        if (reversed)
            std::reverse(bombs.begin(), bombs.end());
        Grid grid = OpenFloor(8, 8);
        WithBombs(bombs).MarkBlastDanger(grid, 8, 8);
        Grid expected = OpenFloor(8, 8);
        for (const Bomb& bomb : bombs) {
            Set(expected, Cross(bomb.m_position, 8, 8), 2);
        }
        EXPECT_EQ(Differences(grid, expected), "") << (reversed ? "reversed" : "in order");
    }
}

TEST(BombManagerTest, NoChainAtDistanceThreeOrOnADiagonal) {
    Grid grid = OpenFloor(11, 11);
    // (2, 5) and (5, 5) are three apart, and (5, 5) and (6, 6) share no row or column, so each
    // keeps its own timer. Where crosses overlap, the smaller timer stands.
    WithBombs({{{2, 5}, 9}, {{5, 5}, 4}, {{6, 6}, 7}}).MarkBlastDanger(grid, 11, 11);
    EXPECT_EQ(grid[2][5], 9);
    EXPECT_EQ(grid[5][5], 4);
    EXPECT_EQ(grid[6][6], 7);
    EXPECT_EQ(grid[0][5], 9);
    EXPECT_EQ(grid[3][5], 4);  // in both crosses
    EXPECT_EQ(grid[6][5], 4);  // in the crosses of (5,5) and (6,6)
    EXPECT_EQ(grid[8][6], 7);
    EXPECT_EQ(grid[6][8], 7);
}

TEST(BombManagerTest, ATimerOf32OrMoreMarksNothingUntilAChainLowersIt) {
    Grid grid = OpenFloor(11, 11);
    WithBombs({{{5, 5}, 32}, {{1, 1}, 100}}).MarkBlastDanger(grid, 11, 11);
    EXPECT_EQ(Differences(grid, OpenFloor(11, 11)), "");

    grid = OpenFloor(11, 11);
    // The 6 from two tiles away replaces the 40, so the first bomb now marks its whole cross too.
    WithBombs({{{5, 5}, 40}, {{5, 7}, 6}}).MarkBlastDanger(grid, 11, 11);
    Grid expected = OpenFloor(11, 11);
    Set(expected, Cross({5, 5}, 11, 11), 6);
    Set(expected, Cross({5, 7}, 11, 11), 6);
    EXPECT_EQ(Differences(grid, expected), "");
}

TEST(BombManagerTest, BombsAtTheEdgesMarkOnlyInsideTheMap) {
    Grid grid = OpenFloor(7, 6);
    WithBombs({{{0, 2}, 3}, {{4, 5}, 8}}).MarkBlastDanger(grid, 7, 6);
    Grid expected = OpenFloor(7, 6);
    Set(expected, {{0, 2}, {1, 2}, {2, 2}, {0, 0}, {0, 1}, {0, 3}, {0, 4}}, 3);
    Set(expected, {{2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {4, 3}, {4, 4}}, 8);
    EXPECT_EQ(Differences(grid, expected), "");
}

TEST(BombManagerTest, NegativeTimersCountAndHugeOnesEndTheirChains) {
    Grid grid = OpenFloor(9, 9);
    WithBombs({{{4, 4}, -1}}).MarkBlastDanger(grid, 9, 9);
    // The cast is needed because plain char may be unsigned, and -1 would then read as 255.
    EXPECT_EQ(static_cast<signed char>(grid[4][6]), -1);

    // A timer beyond a tile byte's range is taken at the range's end, so two
    // bombs chaining each other stop instead of lowering each other forever.
    grid = OpenFloor(9, 9);
    // Both -1000 and -900 become -128, which replaces the third bomb's timer and so also reaches
    // (8, 4) through its cross.
    WithBombs({{{4, 4}, -1000}, {{5, 4}, -900}, {{6, 4}, 1000000}}).MarkBlastDanger(grid, 9, 9);
    EXPECT_EQ(static_cast<signed char>(grid[4][4]), -128);
    EXPECT_EQ(static_cast<signed char>(grid[6][4]), -128);
    EXPECT_EQ(static_cast<signed char>(grid[8][4]), -128);
}

TEST(BombManagerTest, BombsOutsideTheBoundsAndBoundsBeyondTheGridAreIgnored) {
    Grid grid = OpenFloor(5, 4);
    // The bomb at (5, 0) is one column outside, yet (3, 0) and (4, 0) stay unmarked: a bomb out of
    // bounds has no blast inside them.
    WithBombs({{{-1, 2}, 3}, {{5, 0}, 3}, {{2, -3}, 3}, {{0, 4}, 3}, {{1 << 30, 1 << 30}, 3}})
        .MarkBlastDanger(grid, 5, 4);
    EXPECT_EQ(Differences(grid, OpenFloor(5, 4)), "");

    // Bounds larger than the grid are cut to it.
    WithBombs({{{4, 3}, 2}, {{9, 9}, 2}}).MarkBlastDanger(grid, 50, 50);
    Grid expected = OpenFloor(5, 4);
    Set(expected, Cross({4, 3}, 5, 4), 2);
    EXPECT_EQ(Differences(grid, expected), "");
}

TEST(BombManagerTest, ALongChainOfManyBombsEndsAndReachesItsFarEnd) {
    const int width = 20001;
    Grid grid = OpenFloor(width, 1);
    std::vector<Bomb> bombs;
    // Bombs stand on the 10001 even columns, each within reach of the next. The last one alone has
    // timer 5, so the 5 must pass 10000 links to reach column 0.
    for (int x = 0; x < width; x += 2) {
        bombs.push_back({{x, 0}, x == width - 1 ? 5 : 30});
    }
    WithBombs(bombs).MarkBlastDanger(grid, width, 1);
    EXPECT_EQ(grid[0][0], 5);
    EXPECT_EQ(grid[1][0], 5);
    EXPECT_EQ(grid[width - 1][0], 5);
}

// A direct transcription of the analysis as a nested walk over the bomb list,
// against which the indexed chain reaction is checked.
class NestedLoopDanger {
public:
    NestedLoopDanger(const std::vector<Bomb>& bombs, int width, int height)
        : m_bombs(bombs), m_width(width), m_height(height) {}

    // Three passes: write the bombs' own timers on their tiles, hand lower timers on from bomb to
    // bomb, then spread each bomb tile's value over its cross. The last pass must wait for the
    // chains, as it reads the timers they leave.
    void Mark(Grid& grid) const {
        for (const Bomb& b : m_bombs) {
            // A bomb of 32 or more writes nothing, so its tile keeps the map character. A chain
            // can still replace that: 6 is less than '.', which is 46.
            if (b.m_timer < 32)
                grid[b.m_position.x][b.m_position.y] = static_cast<char>(b.m_timer);
        }
        for (const Bomb& b : m_bombs) {
            Propagate(grid, b.m_position, b.m_timer);
        }
        for (const Bomb& b : m_bombs) {
            // Read from the tile and not from the bomb, since a chain may have lowered it. If '.'
            // is still there, v is 46 and the minimum changes no markable tile.
            const int v = static_cast<signed char>(grid[b.m_position.x][b.m_position.y]);
            for (int i = -2; i <= 2; ++i) {
                const int x = b.m_position.x + i;
                if (x < 0 || x >= m_width)
                    continue;
                char& tile = grid[x][b.m_position.y];
                if (IsMarkable(tile))
                    tile = static_cast<char>(std::min(v, static_cast<int>(static_cast<signed char>(tile))));
            }
            for (int i = -2; i <= 2; ++i) {
                const int y = b.m_position.y + i;
                if (y < 0 || y >= m_height)
                    continue;
                char& tile = grid[b.m_position.x][y];
                if (IsMarkable(tile))
                    tile = static_cast<char>(std::min(v, static_cast<int>(static_cast<signed char>(tile))));
            }
        }
    }

private:
    // The floor characters '.' (46) and ' ' (32) are not below the limit and so are named; '#'
    // (35), '+' (43), 'B' and 'P' stay out.
    static bool IsMarkable(char tile) { return tile == '.' || tile == ' ' || static_cast<signed char>(tile) < 32; }

    // Hands timer t from tile p to the bombs within two tiles in its row or column whose tiles
    // hold a higher value, and goes on from there. The comparison is strict, so each step lowers a
    // tile and the recursion ends; if equal timers passed, two neighbouring bombs would call each
    // other forever.
    void Propagate(Grid& grid, Vector2<int> p, int t) const {
        for (const Bomb& q : m_bombs) {
            for (int i = -2; i <= 2; ++i) {
                const int x = p.x + i;
                if (i == 0 || x < 0 || x >= m_width)
                    continue;
                if (q.m_position == Vector2<int>(x, p.y) && t < static_cast<signed char>(grid[x][p.y])) {
                    grid[x][p.y] = static_cast<char>(t);
                    Propagate(grid, Vector2<int>(x, p.y), t);
                }
            }
            for (int i = -2; i <= 2; ++i) {
                const int y = p.y + i;
                if (i == 0 || y < 0 || y >= m_height)
                    continue;
                if (q.m_position == Vector2<int>(p.x, y) && t < static_cast<signed char>(grid[p.x][y])) {
                    grid[p.x][y] = static_cast<char>(t);
                    Propagate(grid, Vector2<int>(p.x, y), t);
                }
            }
        }
    }

    // A reference, so the caller's list must outlive this object.
    const std::vector<Bomb>& m_bombs;
    int m_width;
    int m_height;
};

TEST(BombManagerTest, TheIndexedChainReactionMatchesTheNestedLoopsOnRandomMaps) {
    std::mt19937 random(20240611);
    // Listing '.' three times makes floor more likely; the last two entries are timers 2 and 30
    // already in the grid.
    const char tiles[] = {'.', '.', '.', ' ', '+', '#', 'P', '\x02', '\x1e'};
    for (int trial = 0; trial < 2000; ++trial) {
        const int width = std::uniform_int_distribution<int>(1, 9)(random);
        const int height = std::uniform_int_distribution<int>(1, 9)(random);
        Grid grid(width, std::vector<char>(height));
        for (auto& column : grid) {
            for (char& tile : column) {
                tile = tiles[std::uniform_int_distribution<std::size_t>(0, sizeof(tiles) - 1)(random)];
            }
        }
        std::vector<Bomb> bombs(std::uniform_int_distribution<std::size_t>(0, 20)(random));
        for (Bomb& bomb : bombs) {
            // Tiles may repeat. In the nested version a later bomb on the same tile then
            // overwrites the earlier one's timer if its own is below 32.
            bomb.m_position = Vector2<int>(std::uniform_int_distribution<int>(0, width - 1)(random),
                                           std::uniform_int_distribution<int>(0, height - 1)(random));
            // Covers both sides of the limit of 32 and fits a tile byte, so a stored timer
            // compares as the same number that was written.
            bomb.m_timer = std::uniform_int_distribution<int>(-3, 40)(random);
        }
        Grid expected = grid;
        NestedLoopDanger(bombs, width, height).Mark(expected);
        WithBombs(bombs).MarkBlastDanger(grid, width, height);
        ASSERT_EQ(Differences(grid, expected), "") << "trial " << trial;
    }
}

TEST(BombManagerTest, WithoutBoundsTheLiveMapsAreUsedAlsoForACopy) {
    // The round is ended first so that a map of a new size, here 4 wide and 3 high, is accepted.
    world_test::Feed("ENDOFROUND\n" + world_test::MakeMessage({"....", "....", "...."}).Text());
    Grid copy = OpenFloor(8, 8);
    // The bounds are the live map's and not those of the 8 by 8 copy: the cross of (3, 2) stops at
    // x = 3 and y = 2, and the bomb at (6, 6) counts as outside.
    WithBombs({{{3, 2}, 5}, {{6, 6}, 5}}).MarkBlastDanger(copy);
    Grid expected = OpenFloor(8, 8);
    Set(expected, {{1, 2}, {2, 2}, {3, 2}, {3, 0}, {3, 1}}, 5);
    EXPECT_EQ(Differences(copy, expected), "");
}

}  // namespace
