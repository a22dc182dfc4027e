/*
 * Runs the tile searches on small maps drawn as rows of text. Draw turns a picture into a grid,
 * Escape searches it from a start tile, and the result is compared as a list of tile numbers
 * counted row by row. Such a path begins with the start and ends with the escape tile; an empty
 * list means there is no way out. The window check for open tiles is tested alone first, then as
 * the condition that ends a search.
 */
#include "World/EscapeSearch.h"

#include <gtest/gtest.h>

#include <list>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A grid drawn as rows; a digit d stands for the threat value d (a blast in
// d ticks), every other character is itself.
struct Picture {
    TileGrid grid;
    int width = 0;
    int height = 0;
};

// The grid is addressed as grid[x][y], so the outer vector gets one entry per column although the
// picture comes in rows. The first row sets the width: there must be one, and no later row may be
// longer.
Picture Draw(const std::vector<std::string>& rows) {
    Picture picture;
    picture.height = static_cast<int>(rows.size());
    picture.width = static_cast<int>(rows.front().size());
    picture.grid.assign(static_cast<std::size_t>(picture.width), std::vector<char>(rows.size()));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            const char c = rows[y][x];
            // Stores the number rather than the digit character, so '0' becomes a zero byte, which
            // is a threat value like the others.
            picture.grid[x][y] = (c >= '0' && c <= '9') ? static_cast<char>(c - '0') : c;
        }
    }
    return picture;
}

std::list<int> Escape(const Picture& picture, Vector2<int> start) {
    return FindEscapePath(start, picture.grid, picture.width, picture.height);
}

int Index(const Picture& picture, int x, int y) {
    return y * picture.width + x;
}

TEST(EscapeSearchTest, FreeStartIsItsOwnEscape) {
    const Picture picture = Draw({"...", "...", "..."});
    EXPECT_EQ(Escape(picture, {1, 1}), (std::list<int>{4}));
}

// A threat one above the arrival time blocks a tile, and the start counts as reached at time 0.
// Its free neighbours are therefore never tried.
TEST(EscapeSearchTest, StartOnThreatOneIsDroppedAndNothingElseIsQueued) {
    const Picture picture = Draw({"...", ".1.", "..."});
    EXPECT_TRUE(Escape(picture, {1, 1}).empty());
}

TEST(EscapeSearchTest, StartOnThreatZeroIsReachedAgainAndPassesLater) {
    // The start (0) is passed through, its neighbour (1) too; the start comes
    // back at distance 2, when its blast is over.
    const Picture picture = Draw({"01+"});
    EXPECT_EQ(Escape(picture, {0, 0}), (std::list<int>{0}));
}

TEST(EscapeSearchTest, CorridorOfFivesLeadsToFloorFourStepsAway) {
    const Picture picture = Draw({"5555.+"});
    // Tiles 1 to 3 are entered at steps 1 to 3, where 5 is still at least two above the step
    // count; the floor follows at step 4.
    EXPECT_EQ(Escape(picture, {0, 0}), (std::list<int>{0, 1, 2, 3, 4}));
}

TEST(EscapeSearchTest, CorridorOfFivesIsADeadEndAtTheFourthStep) {
    const Picture picture = Draw({"55555."});
    // Tile 4 would be entered at step 4, and 5 = 4 + 1 blocks it, so the floor behind stays out of
    // reach.
    EXPECT_TRUE(Escape(picture, {0, 0}).empty());
}

TEST(EscapeSearchTest, ThreatValuesAreComparedWithTheArrivalTime) {
    // One more than the distance: the bot would arrive as it blows.
    EXPECT_TRUE(Escape(Draw({"922."}), {0, 0}).empty());
    // Equal to the distance (2 at step 2) or more than one above it (4 at
    // step 1) is passed through; below the distance (1 at step 3) the blast
    // is over and the tile is an escape.
    EXPECT_EQ(Escape(Draw({"9421+"}), {0, 0}), (std::list<int>{0, 1, 2, 3}));
}

struct TieCase {
    const char* name;
    std::vector<std::string> rows;
    Vector2<int> expected;
};

class EscapeTieTest : public ::testing::TestWithParam<TieCase> {};

void PrintTo(const TieCase& tie, std::ostream* out) {
    *out << tie.name;
}

// The 3 under the start can be passed at step 0 but is no escape, so the path is the start plus
// one free neighbour.
TEST_P(EscapeTieTest, NeighbourOrderDecidesBetweenEqualEscapes) {
    const Picture picture = Draw(GetParam().rows);
    const Vector2<int> start{1, 1};
    const Vector2<int> expected = GetParam().expected;
    EXPECT_EQ(Escape(picture, start),
              (std::list<int>{Index(picture, start.x, start.y), Index(picture, expected.x, expected.y)}));
}

// Each case after the first closes off the earlier winners, which pins the order left, right, up,
// down.
INSTANTIATE_TEST_SUITE_P(Ties, EscapeTieTest,
                         ::testing::Values(TieCase{"LeftFirst", {"+.+", ".3.", "+.+"}, {0, 1}},
                                           TieCase{"RightBeforeUp", {"+.+", "#3.", "+.+"}, {2, 1}},
                                           TieCase{"UpBeforeDown", {"+.+", "#3#", "+.+"}, {1, 0}},
                                           TieCase{"DownLast", {"+++", "#3#", "+.+"}, {1, 2}}),
                         [](const ::testing::TestParamInfo<TieCase>& info) { return std::string(info.param.name); });

TEST(EscapeSearchTest, RouteFollowsTheQueueOrderAroundWalls) {
    const Picture picture = Draw({
        "9+.",
        "9+9",
        "999",
    });
    // Down the left column, along the bottom row, up the right column.
    EXPECT_EQ(Escape(picture, {0, 0}),
              (std::list<int>{Index(picture, 0, 0), Index(picture, 0, 1), Index(picture, 0, 2), Index(picture, 1, 2),
                              Index(picture, 2, 2), Index(picture, 2, 1), Index(picture, 2, 0)}));
}

TEST(EscapeSearchTest, OnlyTheStartMayBeImpassable) {
    // The bot stands on its own bomb: it may leave the tile but never enters
    // another bomb, player, block or wall.
    const Picture onBomb = Draw({"BB.", "PB#"});
    EXPECT_EQ(Escape(onBomb, {1, 1}), (std::list<int>{}));
    const Picture withWayOut = Draw({"B4.", "PB#"});
    EXPECT_EQ(Escape(withWayOut, {0, 0}), (std::list<int>{0, 1, 2}));
}

TEST(EscapeSearchTest, NoRouteForAStartOutsideTheMapOrAGridSmallerThanTheMap) {
    const Picture picture = Draw({"...", "..."});
    EXPECT_TRUE(Escape(picture, {3, 0}).empty());
    EXPECT_TRUE(Escape(picture, {0, -1}).empty());
    // The grid has 3 columns of 2 tiles. A claimed width of 4 or height of 3 would index past its
    // vectors, so the sizes must be compared before a tile is read.
    EXPECT_TRUE(FindEscapePath({0, 0}, picture.grid, 4, 2).empty());
    EXPECT_TRUE(FindEscapePath({0, 0}, picture.grid, 3, 3).empty());
    EXPECT_TRUE(FindEscapePath({0, 0}, TileGrid{}, 0, 0).empty());
}

struct WindowCase {
    const char* name;
    Vector2<int> wall;  // relative to the tested tile
    int radius;
    bool open;
};

class OpenSafeWindowTest : public ::testing::TestWithParam<WindowCase> {};

void PrintTo(const WindowCase& window, std::ostream* out) {
    *out << window.name;
}

// The window covers offsets from -radius up to, but not including, +radius on both axes. With
// radius 2 that is -2 to 1: a wall at (-2, 1) fails the tile, one at (2, 0) does not.
TEST_P(OpenSafeWindowTest, WindowIsHalfOpen) {
    const WindowCase& test = GetParam();
    // Six tiles lie on every side of the tested one, so even a wall at offset 5 is still on the
    // map.
    std::vector<std::string> rows(13, std::string(13, '.'));
    const Vector2<int> tile{6, 6};
    rows[static_cast<std::size_t>(tile.y + test.wall.y)][static_cast<std::size_t>(tile.x + test.wall.x)] = '+';
    const Picture picture = Draw(rows);
    EXPECT_EQ(IsOpenSafeTile(picture.grid, picture.width, picture.height, tile.x, tile.y, test.radius), test.open);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, OpenSafeWindowTest,
    ::testing::Values(WindowCase{"Radius1Left", {-1, 0}, 1, false}, WindowCase{"Radius1Above", {0, -1}, 1, false},
                      WindowCase{"Radius1UpperLeft", {-1, -1}, 1, false}, WindowCase{"Radius1Right", {1, 0}, 1, true},
                      WindowCase{"Radius1Below", {0, 1}, 1, true}, WindowCase{"Radius1LowerLeft", {-1, 1}, 1, true},
                      WindowCase{"Radius2TwoRight", {2, 0}, 2, true}, WindowCase{"Radius2TwoBelow", {0, 2}, 2, true},
                      WindowCase{"Radius2TwoLeftOneDown", {-2, 1}, 2, false},
                      WindowCase{"Radius2OneRightTwoUp", {1, -2}, 2, false},
                      WindowCase{"Radius5Corner", {-5, -5}, 5, false}, WindowCase{"Radius5FarCorner", {5, 5}, 5, true},
                      WindowCase{"Radius4SixAway", {-5, 0}, 4, true}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

TEST(OpenSafeTileTest, OnlyFreeFloorPasses) {
    for (const char tile : {'#', '+', 'P', 'B', '\x00', '\x05', '\x1f'}) {
        Picture picture = Draw({"...", "...", "..."});
        // Set directly because a picture can only draw threats up to 9. Byte 31 must fail, while
        // the next one, the space, passes below as free floor.
        picture.grid[1][1] = tile;
        EXPECT_FALSE(IsOpenSafeTile(picture.grid, 3, 3, 1, 1, 1)) << static_cast<int>(tile);
    }
    const Picture spaces = Draw({"   ", "   ", "   "});
    EXPECT_TRUE(IsOpenSafeTile(spaces.grid, 3, 3, 1, 1, 1));
}

TEST(OpenSafeTileTest, WindowTilesOutsideTheMapAreIgnored) {
    const Picture picture = Draw({"..", ".+"});
    // The wall is at (1, 1). From (0, 0), radius 1 covers offsets -1 to 0 and misses it, while
    // radius 2 covers -2 to 1 and hits it.
    EXPECT_TRUE(IsOpenSafeTile(picture.grid, 2, 2, 0, 0, 1));
    EXPECT_FALSE(IsOpenSafeTile(picture.grid, 2, 2, 0, 0, 2));
    EXPECT_TRUE(IsOpenSafeTile(picture.grid, 2, 2, 1, 0, 1));
}

TEST(OpenSafeTileSearchTest, FreeTilesThatFailTheWindowAreExpanded) {
    // The start and its neighbours are near the wall; the nearest open tile
    // at radius 1 lies beyond them.
    const Picture picture = Draw({
        "+....",
        ".....",
    });
    const auto isOpen = [&picture](char, int x, int y, int) {
        return IsOpenSafeTile(picture.grid, picture.width, picture.height, x, y, 1);
    };
    EXPECT_EQ(SearchTileGrid(picture.grid, picture.width, picture.height, {1, 0}, isOpen),
              (std::list<int>{Index(picture, 1, 0), Index(picture, 2, 0)}));
    // The window of (1, 1) still spans columns 0 to 1 and so holds the wall; that of (2, 1) starts
    // at column 1.
    EXPECT_EQ(SearchTileGrid(picture.grid, picture.width, picture.height, {0, 1}, isOpen),
              (std::list<int>{Index(picture, 0, 1), Index(picture, 1, 1), Index(picture, 2, 1)}));
}

}  // namespace
