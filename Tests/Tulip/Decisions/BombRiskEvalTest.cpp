/*
 * Checks the risk score of the tile under a position: 100 when it is threatened, 0 otherwise. The
 * evaluator gets pointers to a position and a grid owned by the test, and the position is read
 * anew at each call, so it must outlive the evaluator.
 */
#include "Decisions/BombRiskEval.h"

#include <gtest/gtest.h>

#include <vector>

#include "Decisions/FleeGoal.h"

namespace {

struct RiskCase {
    char tile;
    double expected;
};

class BombRiskEvalTest : public ::testing::TestWithParam<RiskCase> {};

TEST_P(BombRiskEvalTest, ScoresTheOwnTile) {
    TileGrid grid(3, std::vector<char>(2, '.'));
    // The column comes first, grid[x][y], so this is the tile at (2, 1).
    grid[2][1] = GetParam().tile;
    const Vector2<int> position(2, 1);
    const BombRiskEval risk(&position, &grid);
    EXPECT_EQ(risk.Desirability(), GetParam().expected) << static_cast<int>(GetParam().tile);
}

// '\x1f' is 31, the last code before the space at 32, so the pair pins the border between threat
// and floor.
INSTANTIATE_TEST_SUITE_P(Tiles, BombRiskEvalTest,
                         ::testing::Values(RiskCase{'.', 0.0}, RiskCase{' ', 0.0}, RiskCase{'\0', 100.0},
                                           RiskCase{'\x05', 100.0}, RiskCase{'\x1f', 100.0},
                                           RiskCase{static_cast<char>(-3), 100.0}, RiskCase{'B', 100.0},
                                           RiskCase{'P', 0.0}, RiskCase{'#', 0.0}, RiskCase{'+', 0.0}));

TEST(BombRiskEvalTest, ReadsThePositionAtEveryCall) {
    TileGrid grid(2, std::vector<char>(1, '.'));
    grid[1][0] = 'B';
    Vector2<int> position(0, 0);
    const BombRiskEval risk(&position, &grid);
    EXPECT_EQ(risk.Desirability(), 0.0);
    position.x = 1;
    EXPECT_EQ(risk.Desirability(), 100.0);
}

TEST(BombRiskEvalTest, CreatesAFleeGoalOnItsPositionAndGrid) {
    const TileGrid grid(1, std::vector<char>(1, '\x03'));
    const Vector2<int> position(0, 0);
    const BombRiskEval risk(&position, &grid);
    Marten::CompositeGoal parent;
    Marten::BaseGoal* goal = risk.CreateGoal();
    EXPECT_NE(dynamic_cast<FleeGoal*>(goal), nullptr);
    // Reached even when the cast check fails, so the parent still ends and deletes the goal.
    parent.AddGoal(goal);
}

TEST(BombRiskEvalTest, APositionOutsideTheGridIsNotThreatened) {
    // Every tile here is a threat, so a 0 can only come from the position lying one step past an
    // edge.
    TileGrid grid(2, std::vector<char>(2, '\x01'));
    for (const Vector2<int> position :
         {Vector2<int>(-1, 0), Vector2<int>(2, 0), Vector2<int>(0, 2), Vector2<int>(0, -1)}) {
        const BombRiskEval risk(&position, &grid);
        EXPECT_EQ(risk.Desirability(), 0.0);
    }
}

}  // namespace
