// Cores handed to sandboxed bots in turn, in blocks of their share.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Sandbox/CorePlacement.h"

namespace Arena {
namespace {

struct PlacementCase {
    const char* name;
    std::vector<int> cores;
    std::vector<int> shares;                 ///< millicores of the bots, in the order they start
    // Must have one entry per share, as the test indexes both alike; an empty block means the bot
    // is not placed.
    std::vector<std::vector<int>> expected;  ///< the block each gets
};

// Shares round up to whole cores, so 500 and 1 millicores take one each. With cores 2, 5, 7 and
// two shares of 2000, the first bot gets 2 and 5, the second starts at 7 and wraps to 2. A bot
// that is not placed uses up no turn: after 2000 and 3000 on two cores, the 1000 still gets core
// 0.
const std::vector<PlacementCase> kCases = {
    {"OneCoreEachInTurn", {0, 1}, {1000, 1000, 1000}, {{0}, {1}, {0}}},
    {"APartOfACoreTakesAWholeOne", {0, 1, 2}, {500, 1, 1000}, {{0}, {1}, {2}}},
    {"BlocksWrapAroundTheCores", {2, 5, 7}, {2000, 2000}, {{2, 5}, {7, 2}}},
    {"AShareOfEveryCoreIsNotPlaced", {0, 1}, {2000, 3000, 1000}, {{}, {}, {0}}},
    {"OnlyCoreLeavesEveryBotWhereItIs", {4}, {1000, 250}, {{}, {}}},
};

class CorePlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(CorePlacementTest, HandsOutBlocksOfTheShareInTurn) {
    const PlacementCase& test = GetParam();
    // One object serves all bots of a case, since each block starts where the last one ended.
    CorePlacement placement(test.cores);
    for (std::size_t bot = 0; bot < test.shares.size(); ++bot) {
        EXPECT_EQ(placement.Next(test.shares[bot]), test.expected[bot]) << "bot " << bot;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CorePlacementTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CorePlacement, AllowedCoresAreThoseTheProcessMayRunOn) {
    const std::vector<int> cores = AllowedCores();
    ASSERT_FALSE(cores.empty());
    // Compared as CPU sets, so the order of the list does not matter.
    const cpu_set_t set = CpuSetOf(cores);
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_TRUE(CPU_EQUAL(&set, &allowed));
}

}  // namespace
}  // namespace Arena
