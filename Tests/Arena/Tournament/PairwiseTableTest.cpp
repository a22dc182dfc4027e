/*
 * Checks that a table of pairwise scores splits a round's placings into points for both sides of
 * each pair, and that tables add up.
 */
#include <gtest/gtest.h>

#include "Tournament/PairwiseTable.h"

namespace Arena {
namespace {

TEST(PairwiseTableTest, ScoresEveryPairOfARoundBothWays) {
    PairwiseTable table(4);
    // Seats hold entrants 3, 0, 1; entrant 0 won, 3 and 1 died together.
    table.AddRound({3, 0, 1}, {2, 1, 2});
    EXPECT_EQ(table.Points(0, 3), 1.0);
    EXPECT_EQ(table.Points(3, 0), 0.0);
    EXPECT_EQ(table.Points(3, 1), 0.5);
    EXPECT_EQ(table.Points(1, 3), 0.5);
    EXPECT_EQ(table.Rounds(0, 1), 1);
    EXPECT_EQ(table.Rounds(0, 2), 0);
    EXPECT_EQ(table.TotalPoints(0), 2.0);
    EXPECT_EQ(table.TotalPairings(0), 2);
    EXPECT_EQ(table.TotalPairings(2), 0);

    PairwiseTable other(4);
    // Entrant 2 takes 1.5 of 2 rounds, leaving 0.5 for entrant 0, whose total rises from 2.0 to
    // 2.5.
    other.AddPairing(2, 0, 1.5, 2);
    table.Add(other);
    EXPECT_EQ(table.Points(2, 0), 1.5);
    EXPECT_EQ(table.Points(0, 2), 0.5);
    EXPECT_EQ(table.Rounds(0, 2), 2);
    EXPECT_EQ(table.TotalPoints(0), 2.5);
}

}  // namespace
}  // namespace Arena
