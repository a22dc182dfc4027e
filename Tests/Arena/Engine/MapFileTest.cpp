/*
 * Checks how a map drawn as text becomes a layout of tiles and spawns, how a layout turns back
 * into text, and what is reported for a drawing that cannot be used. Parsing returns false and
 * fills an error text on failure, and the tests compare that text word for word, so new wording in
 * the parser has to be matched here. The last test goes through real files in a temporary folder,
 * where the path is added to the message.
 */
#include "Engine/MapFile.h"
#include "Support/TempDirectory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Arena::MapLayout;
using Arena::ParseMapText;
using Arena::Position;

// Spawns are sorted by their digit, not by where they appear: the 2 is read before the 1, yet
// (5,1) comes first in the list. In the tiles a digit is replaced by floor.
TEST(MapFileTest, ParsesTilesAndSpawnsInDigitOrder) {
    MapLayout map;
    std::string error;
    ASSERT_TRUE(ParseMapText("+++++++\n+2.#.1+\n+.+.+.+\n+3...4+\n+++++++\n", map, error)) << error;
    EXPECT_EQ(map.width, 7);
    EXPECT_EQ(map.height, 5);
    EXPECT_EQ(map.Rows(), (std::vector<std::string>{"+++++++", "+..#..+", "+.+.+.+", "+.....+", "+++++++"}));
    EXPECT_EQ(map.spawns, (std::vector<Position>{{5, 1}, {1, 1}, {1, 3}, {5, 3}}));
}

// Line ends of both kinds, a missing last line end and blank lines at the bottom must not change
// the map. The tiles are one string without line breaks, so 3 rows of 3 give 9 characters.
TEST(MapFileTest, AcceptsCarriageReturnsAndTrailingBlankLines) {
    MapLayout plain;
    MapLayout windows;
    std::string error;
    ASSERT_TRUE(ParseMapText("+++\n1.2\n+++", plain, error)) << error;
    ASSERT_TRUE(ParseMapText("+++\r\n1.2\r\n+++\r\n\r\n\n", windows, error)) << error;
    EXPECT_EQ(plain.tiles, windows.tiles);
    EXPECT_EQ(plain.spawns, windows.spawns);
    EXPECT_EQ(plain.tiles, "+++...+++");
}

// A drawing that must be refused, with the complete message expected for it.
struct BadMap {
    const char* name;
    const char* text;
    const char* error;
    // The smallest number of spawns the caller accepts; a match with four players asks for 4.
    int minSpawns = 2;
};

void PrintTo(const BadMap& c, std::ostream* out) {
    *out << c.name;
}

class BadMapTest : public testing::TestWithParam<BadMap> {};

TEST_P(BadMapTest, ReportsWhereAndWhy) {
    MapLayout map;
    // A marker value that no case would produce, used to show that a failed parse leaves the
    // caller's map alone.
    map.width = 99;
    std::string error;
    EXPECT_FALSE(ParseMapText(GetParam().text, map, error, GetParam().minSpawns));
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(map.width, 99) << "the map is untouched on failure";
}

INSTANTIATE_TEST_SUITE_P(
    Errors, BadMapTest,
    testing::Values(BadMap{"Empty", "", "map is empty"}, BadMap{"OnlyBlankLines", "\n\n", "map is empty"},
                    BadMap{"RaggedRow", "+++++\n+1.2+\n+++\n", "line 3: row has 3 characters, line 1 has 5"},
                    BadMap{"BlankLineInside", "+++++\n\n+1.2+\n+++++\n", "line 2: row has 0 characters, line 1 has 5"},
                    BadMap{"UnknownCharacter", "+++++\n+1x2+\n+++++\n",
                           "line 2 column 3: unknown character 'x' (expected '+', '#', '.' or a spawn digit 1-4)"},
                    BadMap{"SpawnDigitFive", "+++++\n+152+\n+++++\n",
                           "line 2 column 3: unknown character '5' (expected '+', '#', '.' or a spawn digit 1-4)"},
                    BadMap{"Tab", "+++++\n+1\t2+\n+++++\n",
                           "line 2 column 3: unknown character byte 9 (expected '+', '#', '.' or a spawn digit 1-4)"},
                    BadMap{"OneSpawn", "+++++\n+1..+\n+++++\n", "map has 1 spawn, needs at least 2 (digits 1-4)"},
                    BadMap{"NoSpawn", "+++++\n+...+\n+++++\n", "map has 0 spawns, needs at least 2 (digits 1-4)"},
                    BadMap{"FewerSpawnsThanPlayers", "+++++\n+123+\n+++++\n",
                           "map has 3 spawns, needs at least 4 (digits 1-4)", 4},
                    BadMap{"GapInSpawns", "+++++\n+1.3+\n+++++\n", "spawn 2 is missing but spawn 3 is drawn"},
                    BadMap{"SpawnTwice", "+++++\n+121+\n+++++\n", "line 2 column 4: spawn 1 appears a second time"},
                    BadMap{"TooNarrow", "++\n12\n++\n", "map is too small: 2x3, at least 3x3"},
                    BadMap{"TooLow", "+++\n1.2\n", "map is too small: 3x2, at least 3x3"}),
    [](const testing::TestParamInfo<BadMap>& info) { return std::string(info.param.name); });

// The map is one column too wide and fine in every other way: three equal rows and two spawns. The
// expected text contains the limit as a number, so it must be changed together with kMaxMapSide.
TEST(MapFileTest, RejectsMapsLargerThanTheLimit) {
    std::string row(static_cast<std::size_t>(Arena::kMaxMapSide + 1), '.');
    row[0] = '1';
    row[1] = '2';
    MapLayout map;
    std::string error;
    EXPECT_FALSE(
        ParseMapText(row + "\n" + std::string(row.size(), '.') + "\n" + std::string(row.size(), '.'), map, error));
    EXPECT_EQ(error, "map is too large: 1001x3, at most 1000x1000");
}

// The digits are put back from the list of spawns, as the tiles no longer hold them. The text ends
// without a line break, which is why the drawing here has none either.
TEST(MapFileTest, MapTextReadsBackToTheSameMap) {
    MapLayout map;
    std::string error;
    const char* text = "+++++++\n+2.#.1+\n+.+.+.+\n+3...4+\n+++++++";
    ASSERT_TRUE(ParseMapText(text, map, error)) << error;
    EXPECT_EQ(Arena::MapText(map), text);
}

class MapFileOnDiskTest : public testing::Test {
protected:
    TempDirectory m_temporary;
    // Must stay below the temporary folder: members are initialized in the order of their
    // declaration, and this one asks the folder for its path.
    const std::filesystem::path m_dir = m_temporary.Path();
};

TEST_F(MapFileOnDiskTest, LoadsAFileAndNamesItInErrors) {
    std::filesystem::path good = m_dir / "good.txt";
    // The unnamed stream is destroyed at the end of the statement, which closes the file, so its
    // content is on hand when it is loaded.
    std::ofstream(good) << "+++++\n+1.2+\n+++++\n";
    MapLayout map;
    std::string error;
    ASSERT_TRUE(Arena::LoadMapFile(good, map, error)) << error;
    EXPECT_EQ(map.spawns.size(), 2u);

    // The second row lacks its right wall and has 4 characters instead of 5. The parser's message
    // is kept, with the path and a colon in front of it.
    std::filesystem::path bad = m_dir / "bad.txt";
    std::ofstream(bad) << "+++++\n+1.2\n+++++\n";
    EXPECT_FALSE(Arena::LoadMapFile(bad, map, error));
    EXPECT_EQ(error, bad.string() + ": line 2: row has 4 characters, line 1 has 5");

    EXPECT_FALSE(Arena::LoadMapFile(m_dir / "missing.txt", map, error));
    EXPECT_EQ(error, "cannot read map file " + (m_dir / "missing.txt").string());

    // A folder exists but holds no text, so it gets a message of its own instead of the one for a
    // file that cannot be read.
    EXPECT_FALSE(Arena::LoadMapFile(m_dir, map, error)) << "a directory is not a map";
    EXPECT_EQ(error, m_dir.string() + " is a folder, not a map drawn in a text file");
}

}  // namespace
