#include "Protocol/Commands.h"

#include <gtest/gtest.h>

#include <string>

struct MoveCase {
    const char* name;
    Vector2<int> from;
    Vector2<int> to;
    const char* line;
};

class MoveCommandTest : public ::testing::TestWithParam<MoveCase> {};

// y grows downwards, so the row below is DOWN; a tile that is not a neighbour
// still gets the first direction that brings it closer, columns first.
INSTANTIATE_TEST_SUITE_P(Directions, MoveCommandTest,
                         ::testing::Values(MoveCase{"Left", {3, 3}, {2, 3}, "LEFT\n"},
                                           MoveCase{"Right", {3, 3}, {4, 3}, "RIGHT\n"},
                                           MoveCase{"Down", {3, 3}, {3, 4}, "DOWN\n"},
                                           MoveCase{"Up", {3, 3}, {3, 2}, "UP\n"},
                                           MoveCase{"DiagonalTakesTheColumn", {3, 3}, {4, 2}, "RIGHT\n"},
                                           MoveCase{"SameTileIsUp", {3, 3}, {3, 3}, "UP\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(MoveCommandTest, NamesTheDirection) {
    EXPECT_EQ(MoveCommand(GetParam().from, GetParam().to), GetParam().line);
}

TEST(CommandsTest, FixedLines) {
    EXPECT_EQ(NameCommand(), "NAME Tulip\n");
    EXPECT_EQ(BombCommand(), "BOMB\n");
}

TEST(CommandsTest, SayKeepsTheTextAsItIs) {
    EXPECT_EQ(SayCommand("Catch me!"), "SAY Catch me!\n");
    EXPECT_EQ(SayCommand(""), "SAY \n");
}
