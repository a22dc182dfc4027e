#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Tournament/Schedule.h"

namespace Arena {
namespace {

struct ShapeCase {
    Format format;
    int entrants;
    int players;
    int perPass;
};

void PrintTo(const ShapeCase& c, std::ostream* out) {
    *out << FormatName(c.format) << ' ' << c.entrants << " entrants " << c.players << " seats";
}

class ScheduleShapeTest : public testing::TestWithParam<ShapeCase> {};

TEST_P(ScheduleShapeTest, OnePassMeetsEverySetOnceAndRotationBalancesSpawns) {
    const ShapeCase& shape = GetParam();
    const ScheduleOptions options{shape.entrants, shape.players, shape.format, std::nullopt, 7};
    ASSERT_EQ(ValidateScheduleOptions(options), "");
    const std::vector<Encounter> schedule = BuildSchedule(options);
    ASSERT_EQ(EncountersPerPass(options), shape.perPass);
    ASSERT_EQ(static_cast<int>(schedule.size()), shape.perPass);

    std::set<std::set<int>> sets;
    std::map<std::pair<int, int>, int> entrantAtSpawn;
    for (const Encounter& encounter : schedule) {
        ASSERT_EQ(encounter.Rounds(), shape.players);
        sets.insert(std::set<int>(encounter.seating.begin(), encounter.seating.end()));
        if (shape.format == Format::GAUNTLET) {
            EXPECT_EQ(std::count(encounter.seating.begin(), encounter.seating.end(), 0), 1);
        }
        for (int round = 0; round < encounter.Rounds(); ++round) {
            for (int seat = 0; seat < encounter.Rounds(); ++seat) {
                ++entrantAtSpawn[{encounter.seating[static_cast<std::size_t>(seat)],
                                  SpawnOf(seat, round, encounter.Rounds())}];
            }
        }
    }
    EXPECT_EQ(static_cast<int>(sets.size()), shape.perPass) << "a set met twice in one pass";

    // Every entrant starts from every spawn equally often; in a gauntlet the
    // challengers equally often among themselves.
    std::map<int, std::set<int>> countsOf;
    for (const auto& [entrantAndSpawn, count] : entrantAtSpawn) {
        const int entrant = entrantAndSpawn.first;
        countsOf[shape.format == Format::GAUNTLET && entrant == 0 ? 0 : 1].insert(count);
    }
    EXPECT_EQ(static_cast<int>(entrantAtSpawn.size()), shape.entrants * shape.players);
    for (const auto& [group, counts] : countsOf) {
        EXPECT_EQ(counts.size(), 1u) << "uneven spawns in group " << group;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ScheduleShapeTest,
    testing::Values(ShapeCase{Format::ROUND_ROBIN, 2, 2, 1}, ShapeCase{Format::ROUND_ROBIN, 3, 2, 3},
                    ShapeCase{Format::ROUND_ROBIN, 5, 3, 10}, ShapeCase{Format::ROUND_ROBIN, 6, 4, 15},
                    ShapeCase{Format::ROUND_ROBIN, 16, 4, 1820}, ShapeCase{Format::GAUNTLET, 2, 2, 1},
                    ShapeCase{Format::GAUNTLET, 4, 2, 3}, ShapeCase{Format::GAUNTLET, 5, 3, 6},
                    ShapeCase{Format::GAUNTLET, 16, 4, 455}));

TEST(ScheduleTest, SameOptionsGiveTheSameScheduleAndAnotherSeedOnlyOtherMaps) {
    const ScheduleOptions options{4, 3, Format::ROUND_ROBIN, 20, 12345};
    EXPECT_EQ(BuildSchedule(options), BuildSchedule(options));

    ScheduleOptions reseeded = options;
    reseeded.seed = 12346;
    const std::vector<Encounter> first = BuildSchedule(options);
    const std::vector<Encounter> second = BuildSchedule(reseeded);
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].seating, second[i].seating);
        EXPECT_NE(first[i].mapSeed, second[i].mapSeed);
    }
}

TEST(ScheduleTest, PassesRepeatTheSetsOnNewMapsAndTurnTheSeatingSoEveryEntrantHoldsEveryId) {
    const ScheduleOptions options{3, 3, Format::ROUND_ROBIN, 7, 1};
    const std::vector<Encounter> schedule = BuildSchedule(options);
    ASSERT_EQ(schedule.size(), 7u);
    std::set<std::uint64_t> seeds;
    std::map<std::pair<int, int>, int> entrantAtSeat;
    for (const Encounter& encounter : schedule) {
        EXPECT_EQ(encounter.index, static_cast<int>(seeds.size()));
        seeds.insert(encounter.mapSeed);
        if (encounter.index < 3) {
            for (int seat = 0; seat < 3; ++seat) {
                ++entrantAtSeat[{encounter.seating[static_cast<std::size_t>(seat)], seat}];
            }
        }
    }
    EXPECT_EQ(seeds.size(), 7u) << "two encounters share a map";
    EXPECT_EQ(schedule[0].seating, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(schedule[1].seating, (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(schedule[2].seating, (std::vector<int>{2, 0, 1}));
    for (const auto& [entrantAndSeat, count] : entrantAtSeat) {
        EXPECT_EQ(count, 1);
    }
}

TEST(ScheduleTest, RejectsUnusableOptionsWithAReason) {
    const std::vector<ScheduleOptions> bad = {
        {1, 2, Format::ROUND_ROBIN, std::nullopt, 0}, {17, 2, Format::ROUND_ROBIN, std::nullopt, 0},
        {3, 1, Format::ROUND_ROBIN, std::nullopt, 0}, {5, 5, Format::ROUND_ROBIN, std::nullopt, 0},
        {2, 3, Format::GAUNTLET, std::nullopt, 0},    {3, 2, Format::ROUND_ROBIN, 0, 0},
    };
    for (const ScheduleOptions& options : bad) {
        EXPECT_NE(ValidateScheduleOptions(options), "") << options.entrants << " entrants, " << options.players;
    }
}

TEST(ScheduleTest, ShardsSplitTheScheduleWithoutOverlapOrGap) {
    const std::vector<Encounter> schedule = BuildSchedule({5, 2, Format::ROUND_ROBIN, 23, 3});
    std::vector<int> owners(schedule.size(), 0);
    for (int index = 0; index < 4; ++index) {
        const Shard shard{index, 4};
        for (const Encounter& encounter : schedule) {
            owners[static_cast<std::size_t>(encounter.index)] += shard.Contains(encounter.index) ? 1 : 0;
        }
    }
    EXPECT_EQ(owners, std::vector<int>(schedule.size(), 1));
}

TEST(ScheduleTest, ParsesShardsAndRefusesMalformedOnes) {
    std::string error;
    const std::optional<Shard> shard = ParseShard("2/5", error);
    ASSERT_TRUE(shard);
    EXPECT_EQ(shard->index, 2);
    EXPECT_EQ(shard->count, 5);
    EXPECT_TRUE(ParseShard("0/1", error));
    for (const char* text : {"", "3", "5/5", "-1/4", "1/0", "1/x", "a/2", "1/2/3", "1 /2"}) {
        error.clear();
        EXPECT_FALSE(ParseShard(text, error)) << text;
        EXPECT_NE(error, "") << text;
    }
}

TEST(ScheduleTest, HashIsFnv1aAndCoversScheduleAndSettings) {
    // The published FNV-1a 64 test values.
    EXPECT_EQ(HashText(""), "cbf29ce484222325");
    EXPECT_EQ(HashText("a"), "af63dc4c8601ec8c");

    const ScheduleOptions options{3, 2, Format::ROUND_ROBIN, std::nullopt, 9};
    const std::vector<Encounter> schedule = BuildSchedule(options);
    const std::string hash = ScheduleHash(schedule, "rules");
    EXPECT_EQ(ScheduleHash(BuildSchedule(options), "rules"), hash);
    EXPECT_NE(ScheduleHash(schedule, "other rules"), hash);
    ScheduleOptions reseeded = options;
    reseeded.seed = 10;
    EXPECT_NE(ScheduleHash(BuildSchedule(reseeded), "rules"), hash);
}

TEST(ScheduleTest, DescribesTheScheduleInShort) {
    const ScheduleOptions options{4, 2, Format::GAUNTLET, 6, 9};
    EXPECT_EQ(DescribeSchedule(options, BuildSchedule(options)),
              "6 encounters of 2 rounds: gauntlet of 4 entrants, 2 seats, 3 encounters a pass");
    EXPECT_EQ(ParseFormat("gauntlet"), Format::GAUNTLET);
    EXPECT_EQ(ParseFormat("round-robin"), Format::ROUND_ROBIN);
    EXPECT_EQ(ParseFormat("swiss"), std::nullopt);
}

}  // namespace
}  // namespace Arena
