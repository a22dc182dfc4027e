/*
 * Runs Placings over a table of round endings, each giving a tick of death per player or nullopt
 * for a survivor.
 */
#include <gtest/gtest.h>

#include "Tournament/Placing.h"

namespace Arena {
namespace {

struct PlacingCase {
    const char* what;
    std::vector<RoundEnd> ends;
    std::vector<int> placings;
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a case.
void PrintTo(const PlacingCase& c, std::ostream* out) {
    *out << c.what;
}

class PlacingsTest : public testing::TestWithParam<PlacingCase> {};

TEST_P(PlacingsTest, PlacesBySurvivalThenByTickOfDeath) {
    EXPECT_EQ(Placings(GetParam().ends), GetParam().placings) << GetParam().what;
}

// Tied players share the better place and the next is skipped: deaths at 40, 40 and 12 behind one
// survivor give 2, 2 and 4.
INSTANTIATE_TEST_SUITE_P(Rounds, PlacingsTest,
                         testing::Values(PlacingCase{"last survivor wins", {30, std::nullopt, 12, 50}, {3, 1, 4, 2}},
                                         PlacingCase{"same tick ties", {40, std::nullopt, 40, 12}, {2, 1, 2, 4}},
                                         PlacingCase{"everyone dies together", {40, 40}, {1, 1}},
                                         PlacingCase{
                                             "time out ties the survivors", {std::nullopt, 5, std::nullopt}, {1, 3, 1}},
                                         PlacingCase{"never joined places last", {0, 7, std::nullopt}, {3, 2, 1}},
                                         PlacingCase{"two absent players tie", {0, 0, 9}, {2, 2, 1}}));

}  // namespace
}  // namespace Arena
