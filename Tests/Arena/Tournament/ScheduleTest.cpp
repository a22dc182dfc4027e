/*
 * Checks how a tournament schedule is built, balanced, split into shards, parsed and hashed.
 * Parameterised suites run one table of shapes through two views: a single pass, which must meet
 * every set of entrants once, and full blocks of passes, which must even out seats and spawns. The
 * shard tests build on those blocks, as a shard may hold only whole ones. Other tests pin
 * properties that resuming and merging lean on: the same options give the same encounters, a
 * longer schedule starts with the shorter one, and the hash covers both schedule and settings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Tournament/Schedule.h"

namespace Arena {
namespace {

// `perPass` is worked out by hand as the number of entrant sets. Round robin picks any set: 16
// entrants in 4 seats give 1820. A gauntlet fixes entrant 0 and picks the others: 3 of 15
// challengers give 455.
struct ShapeCase {
    Format format;
    int entrants;
    int players;
    int perPass;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the namespace of the type.
void PrintTo(const ShapeCase& c, std::ostream* out) {
    *out << FormatName(c.format) << ' ' << c.entrants << " entrants " << c.players << " seats";
}

class ScheduleShapeTest : public testing::TestWithParam<ShapeCase> {};

TEST_P(ScheduleShapeTest, OnePassMeetsEverySetOnceAndRotationBalancesSpawns) {
    const ShapeCase& shape = GetParam();
    // No encounter count is given, which has to mean exactly one pass; the size check below relies
    // on it.
    const ScheduleOptions options{shape.entrants, shape.players, shape.format, std::nullopt, 7};
    ASSERT_EQ(ValidateScheduleOptions(options), "");
    const std::vector<Encounter> schedule = BuildSchedule(options);
    ASSERT_EQ(EncountersPerPass(options), shape.perPass);
    ASSERT_EQ(static_cast<int>(schedule.size()), shape.perPass);

    std::set<std::set<int>> sets;
    std::map<std::pair<int, int>, int> entrantAtSpawn;
    for (const Encounter& encounter : schedule) {
        ASSERT_EQ(encounter.Rounds(), shape.players);
        // Sets drop the seat order, so the same entrants meeting again in another seating would
        // count as a repeat and leave `sets` too small.
        sets.insert(std::set<int>(encounter.seating.begin(), encounter.seating.end()));
        if (shape.format == Format::GAUNTLET) {
            EXPECT_EQ(std::count(encounter.seating.begin(), encounter.seating.end(), 0), 1);
        }
        // An encounter has as many rounds as seats, as asserted above, so `Rounds()` bounds both
        // loops.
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
    // Gathers the distinct counts of each group; one distinct value means the group is even. With
    // 5 entrants in 3 seats, a round robin puts each entrant in 6 encounters, so every count is 6.
    // In the gauntlet entrant 0 plays all 6 and each challenger 3, which is why entrant 0 needs a
    // group of its own.
    for (const auto& [entrantAndSpawn, count] : entrantAtSpawn) {
        const int entrant = entrantAndSpawn.first;
        countsOf[shape.format == Format::GAUNTLET && entrant == 0 ? 0 : 1].insert(count);
    }
    // The map holds only pairs that occurred, so an entrant who never saw some spawn would not
    // show up as an uneven count. The number of pairs catches that.
    EXPECT_EQ(static_cast<int>(entrantAtSpawn.size()), shape.entrants * shape.players);
    for (const auto& [group, counts] : countsOf) {
        EXPECT_EQ(counts.size(), 1u) << "uneven spawns in group " << group;
    }
}

// Both the one-pass suite and the block suite run on these shapes, so a shape added here needs a
// correct `perPass` for both.
const auto kShapes = testing::Values(ShapeCase{Format::ROUND_ROBIN, 2, 2, 1}, ShapeCase{Format::ROUND_ROBIN, 3, 2, 3},
                                     ShapeCase{Format::ROUND_ROBIN, 4, 2, 6}, ShapeCase{Format::ROUND_ROBIN, 4, 4, 1},
                                     ShapeCase{Format::ROUND_ROBIN, 5, 3, 10}, ShapeCase{Format::ROUND_ROBIN, 6, 4, 15},
                                     ShapeCase{Format::ROUND_ROBIN, 16, 4, 1820}, ShapeCase{Format::GAUNTLET, 2, 2, 1},
                                     ShapeCase{Format::GAUNTLET, 4, 2, 3}, ShapeCase{Format::GAUNTLET, 5, 3, 6},
                                     ShapeCase{Format::GAUNTLET, 16, 4, 455});

INSTANTIATE_TEST_SUITE_P(Formats, ScheduleShapeTest, kShapes);

TEST(ScheduleTest, SameOptionsGiveTheSameScheduleAndAnotherSeedOnlyOtherMaps) {
    const ScheduleOptions options{4, 3, Format::ROUND_ROBIN, 20, 12345};
    EXPECT_EQ(BuildSchedule(options), BuildSchedule(options));

    ScheduleOptions reseeded = options;
    reseeded.seed = 12346;
    const std::vector<Encounter> first = BuildSchedule(options);
    const std::vector<Encounter> second = BuildSchedule(reseeded);
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        // Seating must not depend on the seed, while the map must differ at every position.
        EXPECT_EQ(first[i].seating, second[i].seating);
        EXPECT_NE(first[i].mapSeed, second[i].mapSeed);
    }
}

TEST(ScheduleTest, PassesRepeatTheSetsOnNewMapsInTheNextSeatOrder) {
    // Three entrants in three seats form a single set, so each encounter is a pass of its own.
    // Seven encounters go through the six seat orders and start over with the first.
    const ScheduleOptions options{3, 3, Format::ROUND_ROBIN, 7, 1};
    const std::vector<Encounter> schedule = BuildSchedule(options);
    ASSERT_EQ(schedule.size(), 7u);
    std::set<std::uint64_t> seeds;
    for (const Encounter& encounter : schedule) {
        // The number of seeds seen so far doubles as the expected index. This works only while no
        // seed repeats, and a repeat would fail here from the next encounter on.
        EXPECT_EQ(encounter.index, static_cast<int>(seeds.size()));
        seeds.insert(encounter.mapSeed);
    }
    EXPECT_EQ(seeds.size(), 7u) << "two encounters share a map";
    const std::vector<std::vector<int>> seatings = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0},
                                                    {2, 0, 1}, {2, 1, 0}, {0, 1, 2}};
    for (std::size_t i = 0; i < seatings.size(); ++i) {
        EXPECT_EQ(schedule[i].seating, seatings[i]) << "encounter " << i;
    }
}

class ScheduleBalanceTest : public testing::TestWithParam<ShapeCase> {};

// Over one balanced block of passes, each set of entrants sits in every seat
// order once: every entrant of the set holds every seat (player id) and every
// spawn equally often, and in four seats every pair sits across from each
// other as often as beside. With several encounters a pass this holds only if
// the seating turns by pass, not by encounter index.
TEST_P(ScheduleBalanceTest, EveryEntrantHoldsEverySeatAndSpawnWithinEachBlock) {
    const ShapeCase& c = GetParam();
    ScheduleOptions options{c.entrants, c.players, c.format, std::nullopt, 5};
    const int perPass = c.perPass;
    const int orders = SeatOrders(c.players);
    // Enough for every set to go through all its seat orders twice, giving two blocks per set. For
    // 5 entrants in 3 seats that is 2 * 10 * 6 = 120 encounters in 20 blocks.
    options.encounters = 2 * perPass * orders;
    const std::vector<Encounter> schedule = BuildSchedule(options);

    std::map<int, std::vector<const Encounter*>> blocks;
    for (const Encounter& encounter : schedule) {
        // The blocks point into `schedule`, which must therefore not be resized while they are in
        // use.
        blocks[BlockOf(options, encounter.index)].push_back(&encounter);
    }
    ASSERT_EQ(static_cast<int>(blocks.size()), 2 * perPass);
    for (const auto& [block, encounters] : blocks) {
        SCOPED_TRACE("block " + std::to_string(block));
        ASSERT_EQ(static_cast<int>(encounters.size()), orders);
        std::set<std::vector<int>> seatings;
        std::map<std::pair<int, int>, int> atSeat;
        std::map<std::pair<int, int>, int> atSpawn;
        std::map<std::pair<int, int>, int> across;
        for (const Encounter* encounter : encounters) {
            seatings.insert(encounter->seating);
            for (int seat = 0; seat < c.players; ++seat) {
                const int entrant = encounter->seating[static_cast<std::size_t>(seat)];
                ++atSeat[{entrant, seat}];
                for (int round = 0; round < encounter->Rounds(); ++round) {
                    ++atSpawn[{entrant, SpawnOf(seat, round, c.players)}];
                }
                // Seats 0 and 2 face each other, as do 1 and 3. Looking from the first two seats
                // only counts each facing pair once, and sorting the two entrants makes the key
                // independent of who sits where.
                if (c.players == 4 && seat < 2) {
                    const int other = encounter->seating[static_cast<std::size_t>(seat + 2)];
                    ++across[{std::min(entrant, other), std::max(entrant, other)}];
                }
            }
        }
        EXPECT_EQ(static_cast<int>(seatings.size()), orders) << "a seat order twice in one block";
        EXPECT_EQ(static_cast<int>(atSeat.size()), c.players * c.players);
        for (const auto& [entrantAndSeat, count] : atSeat) {
            // Each order fills a seat with one entrant, and the entrants share it evenly: six
            // orders of three entrants give 6 / 3 = 2.
            EXPECT_EQ(count, orders / c.players)
                << "entrant " << entrantAndSeat.first << " seat " << entrantAndSeat.second;
        }
        EXPECT_EQ(static_cast<int>(atSpawn.size()), c.players * c.players);
        for (const auto& [entrantAndSpawn, count] : atSpawn) {
            // Within one encounter the rotation takes every entrant through every spawn once, so
            // the count equals the number of encounters in the block.
            EXPECT_EQ(count, orders) << "entrant " << entrantAndSpawn.first << " spawn " << entrantAndSpawn.second;
        }
        if (c.players == 4) {
            // Four entrants make six pairs and each seat order has two of them facing, so each
            // pair faces 2 * orders / 6 = orders / 3 times.
            EXPECT_EQ(across.size(), 6u);
            for (const auto& [pair, count] : across) {
                EXPECT_EQ(count, orders / 3) << pair.first << " across from " << pair.second;
            }
        }
        std::set<std::set<int>> sets;
        for (const std::vector<int>& seating : seatings) {
            sets.insert(std::set<int>(seating.begin(), seating.end()));
        }
        EXPECT_EQ(sets.size(), 1u) << "a block holds one set of entrants";
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ScheduleBalanceTest, kShapes);

TEST(ScheduleTest, AnEncounterIsTheSameWhateverTheLengthAsked) {
    for (const ScheduleOptions& longer :
         {ScheduleOptions{2, 2, Format::ROUND_ROBIN, 301, 42}, ScheduleOptions{4, 2, Format::ROUND_ROBIN, 97, 3},
          ScheduleOptions{5, 4, Format::GAUNTLET, 200, 8}}) {
        const std::vector<Encounter> full = BuildSchedule(longer);
        // Each of these is shorter than the shortest schedule above, 97 encounters. The
        // three-iterator `std::equal` needs that, as it reads as far into `full` as `prefix` is
        // long.
        for (const int shorter : {1, 7, 60}) {
            ScheduleOptions options = longer;
            options.encounters = shorter;
            const std::vector<Encounter> prefix = BuildSchedule(options);
            EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), full.begin()))
                << shorter << " of " << *longer.encounters << " encounters";
            for (int index = 0; index < shorter; ++index) {
                // Shards are made of blocks, so a block number that moved with the requested
                // length would hand encounters to other shards.
                EXPECT_EQ(BlockOf(options, index), BlockOf(longer, index));
            }
        }
    }
}

TEST(ScheduleTest, RejectsUnusableOptionsWithAReason) {
    // Each entry breaks one limit: too few or too many entrants, too few or too many seats, more
    // seats than entrants, and zero encounters. The shapes above show the accepted edges, 2 and 16
    // entrants and 2 and 4 seats.
    const std::vector<ScheduleOptions> bad = {
        {1, 2, Format::ROUND_ROBIN, std::nullopt, 0}, {17, 2, Format::ROUND_ROBIN, std::nullopt, 0},
        {3, 1, Format::ROUND_ROBIN, std::nullopt, 0}, {5, 5, Format::ROUND_ROBIN, std::nullopt, 0},
        {2, 3, Format::GAUNTLET, std::nullopt, 0},    {3, 2, Format::ROUND_ROBIN, 0, 0},
    };
    for (const ScheduleOptions& options : bad) {
        EXPECT_NE(ValidateScheduleOptions(options), "") << options.entrants << " entrants, " << options.players;
    }
}

struct ShardCase {
    ScheduleOptions options;
    int shards;
};

// Dereferences the encounter count, so every `ShardCase` has to give one.
void PrintTo(const ShardCase& c, std::ostream* out) {
    *out << c.options.entrants << " entrants " << c.options.players << " seats " << *c.options.encounters
         << " encounters in " << c.shards << " shards";
}

class ShardTest : public testing::TestWithParam<ShardCase> {};

// Every encounter in exactly one shard, each shard holding whole blocks (all
// seat orders of a set, or the tail the schedule was cut at), and the shard's
// list the same as asking encounter by encounter.
TEST_P(ShardTest, ShardsHoldWholeBlocksWithoutOverlapOrGap) {
    const ShardCase& c = GetParam();
    const std::vector<Encounter> schedule = BuildSchedule(c.options);
    const int total = static_cast<int>(schedule.size());
    // Counts the shards that claim each encounter. Zero would be a gap and two an overlap, so
    // every entry must end at one.
    std::vector<int> owners(schedule.size(), 0);
    std::map<int, std::set<int>> shardsOfBlock;
    for (int index = 0; index < c.shards; ++index) {
        const Shard shard{index, c.shards};
        std::vector<int> contained;
        for (const Encounter& encounter : schedule) {
            if (shard.Contains(c.options, encounter.index)) {
                contained.push_back(encounter.index);
                ++owners[static_cast<std::size_t>(encounter.index)];
                shardsOfBlock[BlockOf(c.options, encounter.index)].insert(index);
            }
        }
        // Compared as vectors, so the list must also come in ascending order of index.
        EXPECT_EQ(ShardEncounters(c.options, shard, total), contained) << "shard " << shard.Text();
    }
    EXPECT_EQ(owners, std::vector<int>(schedule.size(), 1));
    for (const auto& [block, shards] : shardsOfBlock) {
        EXPECT_EQ(shards.size(), 1u) << "block " << block << " split between shards";
    }
}

// The splits are deliberately uneven. Two entrants have two seat orders, so 53 encounters make 26
// full blocks and a cut one, and 8 encounters make 4 blocks for 3 shards.
INSTANTIATE_TEST_SUITE_P(Splits, ShardTest,
                         testing::Values(ShardCase{{2, 2, Format::ROUND_ROBIN, 53, 21}, 2},
                                         ShardCase{{2, 2, Format::ROUND_ROBIN, 8, 21}, 3},
                                         ShardCase{{5, 2, Format::ROUND_ROBIN, 23, 3}, 4},
                                         ShardCase{{4, 4, Format::ROUND_ROBIN, 100, 3}, 3},
                                         ShardCase{{6, 3, Format::GAUNTLET, 61, 3}, 7}));

// A shard holds whole balanced blocks, so its own results carry no seat bias:
// with two entrants, each shard seats either entrant first in half its
// encounters, an even shard count included.
TEST(ShardTest, EachShardOfTwoEntrantsSeatsBothWaysEquallyOften) {
    // One set of two entrants swaps seats with every encounter. Dealing out encounters by even and
    // odd index would give each of two shards a single seat order; dealing out blocks of two
    // avoids this.
    const ScheduleOptions options{2, 2, Format::ROUND_ROBIN, 400, 21};
    const std::vector<Encounter> schedule = BuildSchedule(options);
    for (const int count : {2, 4}) {
        for (int index = 0; index < count; ++index) {
            int firstSeated = 0;
            int encounters = 0;
            for (const int encounter : ShardEncounters(options, Shard{index, count}, 400)) {
                firstSeated += schedule[static_cast<std::size_t>(encounter)].seating.front() == 0 ? 1 : 0;
                ++encounters;
            }
            // Doubling the count rather than halving the total keeps an odd total from being
            // rounded into a match.
            EXPECT_EQ(2 * firstSeated, encounters) << "shard " << index << "/" << count;
        }
    }
}

TEST(ScheduleTest, ParsesShardsAndRefusesMalformedOnes) {
    std::string error;
    const std::optional<Shard> shard = ParseShard("2/5", error);
    ASSERT_TRUE(shard);
    EXPECT_EQ(shard->index, 2);
    EXPECT_EQ(shard->count, 5);
    EXPECT_TRUE(ParseShard("0/1", error));
    // The largest shard count accepted; one more is refused in the list below.
    EXPECT_TRUE(ParseShard("9999999/10000000", error));
    for (const char* text :
         {"", "3", "5/5", "-1/4", "1/0", "1/x", "a/2", "1/2/3", "1 /2", "2147483646/2147483647", "0/10000001"}) {
        // Cleared each time, so that the message checked must come from this call and not from the
        // text before.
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
    const Schedule schedule(options);
    // The settings are hashed along with the schedule, so changing either must change the hash, as
    // the next checks show.
    const std::string hash = ScheduleHash(schedule, "rules");
    EXPECT_EQ(ScheduleHash(Schedule(options), "rules"), hash);
    EXPECT_NE(ScheduleHash(schedule, "other rules"), hash);
    ScheduleOptions reseeded = options;
    reseeded.seed = 10;
    EXPECT_NE(ScheduleHash(Schedule(reseeded), "rules"), hash);
    // Hashed as the text of the schedule it stands for, so that the folders
    // of earlier arenas, which hashed that text, still resume.
    std::string text;
    // Spells out the hashed text: a line per encounter with its index, the entrants in seat order
    // and the map seed, then the settings straight after the last newline. Changing a space or
    // separator on either side breaks the equality.
    for (const Encounter& encounter : BuildSchedule(options)) {
        text += std::to_string(encounter.index) + ":";
        for (const int entrant : encounter.seating) {
            text += " " + std::to_string(entrant);
        }
        text += " @ " + std::to_string(encounter.mapSeed) + "\n";
    }
    EXPECT_EQ(hash, HashText(text + "rules"));
}

TEST(ScheduleTest, DescribesTheScheduleInShort) {
    // With two seats, entrant 0 meets each of three challengers once a pass, so six encounters are
    // two passes.
    const ScheduleOptions options{4, 2, Format::GAUNTLET, 6, 9};
    EXPECT_EQ(DescribeSchedule(options, 6),
              "6 encounters of 2 rounds: gauntlet of 4 entrants, 2 seats, 3 encounters a pass");
    EXPECT_EQ(ParseFormat("gauntlet"), Format::GAUNTLET);
    EXPECT_EQ(ParseFormat("round-robin"), Format::ROUND_ROBIN);
    // An unknown name gives no format rather than a default one.
    EXPECT_EQ(ParseFormat("swiss"), std::nullopt);
}

}  // namespace
}  // namespace Arena
