#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Engine/SplitMix64.h"
#include "Tournament/PairwiseTable.h"
#include "Tournament/Ratings.h"

namespace Arena {
namespace {

constexpr double kEloTolerance = 1e-4;
/// How far two fits of one table may stop apart when they start from different ratings.
constexpr double kStartTolerance = 1e-5;

TEST(BradleyTerryTest, TwoEntrantsDifferByTheLogisticEloOfTheirScore) {
    struct Case {
        double points;  ///< of entrant 0
        int rounds;
        bool regularised;
        double difference;
    };
    // A perfect score gets one virtual draw: 10 of 10 rates as 10.5 of 11.
    const Case cases[] = {
        {50.0, 100, false, 0.0},
        {60.0, 100, false, 400.0 * std::log10(0.6 / 0.4)},
        {75.0, 100, false, 400.0 * std::log10(0.75 / 0.25)},
        {90.0, 100, false, 400.0 * std::log10(0.9 / 0.1)},
        {30.0, 100, false, 400.0 * std::log10(0.3 / 0.7)},
        {10.0, 10, true, 400.0 * std::log10(10.5 / 0.5)},
        {0.0, 10, true, -400.0 * std::log10(10.5 / 0.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.points << " of " << c.rounds);
        PairwiseTable table(2);
        table.AddPairing(0, 1, c.points, c.rounds);
        const Ratings ratings = BradleyTerry(table);
        EXPECT_EQ(ratings.regularised, c.regularised);
        EXPECT_NEAR(*ratings.elo[0] - *ratings.elo[1], c.difference, kEloTolerance);
        EXPECT_NEAR(*ratings.elo[0] + *ratings.elo[1], 0.0, kEloTolerance);
    }
}

TEST(BradleyTerryTest, ConsistentOddsAreTheirOwnSolution) {
    // Strengths 4 : 2 : 1 with every pair's score matching its odds exactly:
    // ratings 400 log10 of the strengths, centred.
    PairwiseTable table(3);
    table.AddPairing(0, 1, 4.0, 6);
    table.AddPairing(1, 2, 4.0, 6);
    table.AddPairing(0, 2, 8.0, 10);
    const Ratings ratings = BradleyTerry(table);
    const double step = 400.0 * std::log10(2.0);
    EXPECT_NEAR(*ratings.elo[0], step, kEloTolerance);
    EXPECT_NEAR(*ratings.elo[1], 0.0, kEloTolerance);
    EXPECT_NEAR(*ratings.elo[2], -step, kEloTolerance);
}

TEST(BradleyTerryTest, MatchesAnIndependentSolutionWithDrawsAndUnevenPairings) {
    PairwiseTable table(4);
    table.AddPairing(0, 1, 7.0, 10);
    table.AddPairing(0, 2, 6.5, 10);
    table.AddPairing(0, 3, 9.0, 12);
    table.AddPairing(1, 2, 5.0, 10);
    table.AddPairing(1, 3, 6.0, 8);
    table.AddPairing(2, 3, 4.5, 6);
    // Maximum likelihood of this table, computed by Newton's method on the
    // log-strengths and centred.
    const double expected[] = {112.433016, 8.024327, 16.011533, -136.468876};
    const Ratings ratings = BradleyTerry(table);
    ASSERT_FALSE(ratings.regularised);
    for (int a = 0; a < 4; ++a) {
        EXPECT_NEAR(*ratings.elo[static_cast<std::size_t>(a)], expected[a], 1e-5) << a;
    }
}

/// The maximum of the log-likelihood by the minorise-maximise iteration, in
/// long double and run far past need: an independent fit to hold the
/// Newton fit to. `prior` virtual draws per pair that met. Centred Elo.
std::vector<double> MinoriseMaximise(const PairwiseTable& table, double prior) {
    const int n = table.Entrants();
    std::vector<long double> strength(static_cast<std::size_t>(n), 1.0L);
    // A chain of perfect scores takes millions of steps; the others stop once
    // no strength moves in the 18th digit.
    for (int iteration = 0; iteration < 5000000; ++iteration) {
        long double largestChange = 0.0L;
        for (int a = 0; a < n; ++a) {
            long double wins = 0.0L;
            long double sum = 0.0L;
            for (int b = 0; b < n; ++b) {
                if (a == b || table.Rounds(a, b) == 0) {
                    continue;
                }
                const long double games = table.Rounds(a, b) + prior;
                wins += table.Points(a, b) + prior / 2.0L;
                sum += games / (strength[static_cast<std::size_t>(a)] + strength[static_cast<std::size_t>(b)]);
            }
            const long double next = wins / sum;
            largestChange = std::max(largestChange, std::abs(next / strength[static_cast<std::size_t>(a)] - 1.0L));
            strength[static_cast<std::size_t>(a)] = next;
        }
        if (largestChange < 1e-18L) {
            break;
        }
    }
    std::vector<double> elo;
    long double mean = 0.0L;
    for (const long double value : strength) {
        mean += std::log10(value) / n;
    }
    for (const long double value : strength) {
        elo.push_back(static_cast<double>(400.0L * (std::log10(value) - mean)));
    }
    return elo;
}

TEST(BradleyTerryTest, ReachesTheMaximumToAMillionthOfAMillionthOfAnElo) {
    struct Pairing {
        int a;
        int b;
        double points;  ///< of a
        int rounds;
    };
    struct Case {
        const char* name;
        int entrants;
        std::vector<Pairing> pairings;
    };
    const std::vector<Case> cases = {
        {"two close", 2, {{0, 1, 51.0, 100}}},
        {"two far apart", 2, {{0, 1, 997.5, 1000}}},
        {"two, a perfect score", 2, {{0, 1, 40.0, 40}}},
        {"four uneven, with draws", 4,
         {{0, 1, 7.0, 10}, {0, 2, 6.5, 10}, {0, 3, 9.0, 12}, {1, 2, 5.0, 10}, {1, 3, 6.0, 8}, {2, 3, 4.5, 6}}},
        {"four, one beats all", 4,
         {{0, 1, 120.0, 120}, {0, 2, 120.0, 120}, {0, 3, 120.0, 120}, {1, 2, 70.0, 120}, {1, 3, 95.5, 120},
          {2, 3, 61.0, 120}}},
        {"four in a chain of perfect scores", 4, {{0, 1, 30.0, 30}, {1, 2, 30.0, 30}, {2, 3, 29.5, 30}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        PairwiseTable table(test.entrants);
        for (const Pairing& pairing : test.pairings) {
            table.AddPairing(pairing.a, pairing.b, pairing.points, pairing.rounds);
        }
        const Ratings ratings = BradleyTerry(table);
        const std::vector<double> expected = MinoriseMaximise(table, ratings.regularised ? 1.0 : 0.0);
        for (std::size_t a = 0; a < expected.size(); ++a) {
            EXPECT_NEAR(*ratings.elo[a], expected[a], 1e-9) << a;
        }
    }
}

TEST(BradleyTerryTest, APerfectScoreStaysFiniteAndInOrder) {
    PairwiseTable table(3);
    table.AddPairing(0, 1, 10.0, 10);
    table.AddPairing(0, 2, 10.0, 10);
    table.AddPairing(1, 2, 6.0, 10);
    const Ratings ratings = BradleyTerry(table);
    EXPECT_TRUE(ratings.regularised);
    for (const std::optional<double>& elo : ratings.elo) {
        ASSERT_TRUE(elo && std::isfinite(*elo));
    }
    EXPECT_GT(*ratings.elo[0], *ratings.elo[1]);
    EXPECT_GT(*ratings.elo[1], *ratings.elo[2]);
}

TEST(BradleyTerryTest, StartingFromOtherRatingsReachesTheSameMaximum) {
    PairwiseTable table(3);
    table.AddPairing(0, 1, 30.0, 40);
    table.AddPairing(1, 2, 25.5, 30);
    table.AddPairing(0, 2, 20.0, 20);
    const Ratings plain = BradleyTerry(table);
    for (const std::vector<std::optional<double>>& start : std::vector<std::vector<std::optional<double>>>{
             {800.0, 0.0, -800.0}, {-300.0, std::nullopt, 300.0}, {0.0}, plain.elo}) {
        const Ratings started = BradleyTerry(table, start);
        EXPECT_EQ(started.regularised, plain.regularised);
        for (std::size_t a = 0; a < 3; ++a) {
            EXPECT_NEAR(*started.elo[a], *plain.elo[a], kStartTolerance) << a;
        }
    }
}

TEST(BradleyTerryTest, GroupsThatNeverMetAreRatedEachOnItsOwn) {
    // 0 and 1 met, 2 and 3 met, no one across: each pair is centred on its
    // own, and only a pair with a perfect score needs the virtual draws.
    struct Case {
        double pointsOfTwo;
        bool regularised;
    };
    for (const Case& c : {Case{5.0, false}, Case{10.0, true}}) {
        PairwiseTable table(4);
        table.AddPairing(0, 1, 7.0, 10);
        table.AddPairing(2, 3, c.pointsOfTwo, 10);
        const Ratings ratings = BradleyTerry(table);
        EXPECT_TRUE(ratings.separateGroups);
        EXPECT_EQ(ratings.regularised, c.regularised) << c.pointsOfTwo;
        EXPECT_NEAR(*ratings.elo[0] + *ratings.elo[1], 0.0, kEloTolerance);
        EXPECT_NEAR(*ratings.elo[2] + *ratings.elo[3], 0.0, kEloTolerance);
        if (!c.regularised) {
            EXPECT_NEAR(*ratings.elo[0] - *ratings.elo[1], 400.0 * std::log10(0.7 / 0.3), kEloTolerance);
            EXPECT_NEAR(*ratings.elo[2], 0.0, kEloTolerance);
        }
    }
    PairwiseTable joined(4);
    joined.AddPairing(0, 1, 7.0, 10);
    joined.AddPairing(2, 3, 5.0, 10);
    joined.AddPairing(1, 2, 5.0, 10);
    EXPECT_FALSE(BradleyTerry(joined).separateGroups);
}

TEST(BradleyTerryTest, AnEntrantThatMetNoOneIsUnrated) {
    PairwiseTable table(3);
    table.AddPairing(0, 2, 3.0, 4);
    const Ratings ratings = BradleyTerry(table);
    EXPECT_TRUE(ratings.elo[0]);
    EXPECT_FALSE(ratings.elo[1]);
    EXPECT_TRUE(ratings.elo[2]);
    EXPECT_FALSE(BradleyTerry(PairwiseTable(2)).elo[0]);
}

/// Encounters of two rounds each between entrants 0 and 1, entrant 0 scoring
/// `scores[i]` of 2 in encounter i.
std::vector<PairwiseTable> Encounters(const std::vector<double>& scores) {
    std::vector<PairwiseTable> encounters;
    for (double score : scores) {
        PairwiseTable table(2);
        table.AddPairing(0, 1, score, 2);
        encounters.push_back(table);
    }
    return encounters;
}

TEST(BootstrapIntervalsTest, AreSeededAndHoldTheEstimate) {
    std::vector<double> scores;
    for (int i = 0; i < 60; ++i) {
        scores.push_back(static_cast<double>((i * 7) % 5) / 2.0);
    }
    const std::vector<PairwiseTable> encounters = Encounters(scores);
    const auto intervals = BootstrapIntervals(encounters, 400, 42);
    EXPECT_EQ(intervals.size(), 2u);
    const auto again = BootstrapIntervals(encounters, 400, 42);
    EXPECT_EQ(intervals[0]->low, again[0]->low);
    EXPECT_EQ(intervals[0]->high, again[0]->high);
    EXPECT_NE(BootstrapIntervals(encounters, 400, 43)[0]->low, intervals[0]->low);

    PairwiseTable all(2);
    for (const PairwiseTable& encounter : encounters) {
        all.Add(encounter);
    }
    const double estimate = *BradleyTerry(all).elo[0];
    EXPECT_LT(intervals[0]->low, estimate);
    EXPECT_GT(intervals[0]->high, estimate);
}

TEST(BootstrapIntervalsTest, NarrowWithMoreEncountersAndSeparateAClearlyStrongerEntrant) {
    std::vector<double> few;
    std::vector<double> many;
    for (int i = 0; i < 400; ++i) {
        // Entrant 0 scores 1.5 of 2 on average.
        const double score = i % 2 == 0 ? 2.0 : 1.0;
        (i < 40 ? few : many).push_back(score);
    }
    many.insert(many.end(), few.begin(), few.end());
    const auto narrow = BootstrapIntervals(Encounters(many), 300, 1);
    const auto wide = BootstrapIntervals(Encounters(few), 300, 1);
    EXPECT_LT(narrow[0]->high - narrow[0]->low, wide[0]->high - wide[0]->low);
    EXPECT_GT(narrow[0]->low, narrow[1]->high);
    EXPECT_TRUE(BootstrapIntervals({}, 10, 1).empty());
}

TEST(BootstrapIntervalsTest, AreThoseOfResamplingEveryEncounterOneByOne) {
    // Three entrants, two seats, encounters of a few kinds (with repeats) and
    // some of their own: the intervals must be those of the plain definition,
    // every drawn encounter's table added in turn.
    std::vector<PairwiseTable> encounters;
    std::uint64_t state = 9;
    for (int i = 0; i < 150; ++i) {
        const int a = i % 3;
        const int b = (i + 1 + i / 3 % 2) % 3;
        PairwiseTable table(3);
        const double points =
            i % 7 == 0 ? static_cast<double>(NextSplitMix64(state) % 5) / 2.0 : static_cast<double>(i % 3);
        table.AddPairing(a, b, points, 2);
        encounters.push_back(table);
    }
    constexpr int kSamples = 50;
    constexpr std::uint64_t kSeed = 17;
    std::vector<std::vector<double>> drawn(3);
    std::uint64_t draws = kSeed;
    for (int sample = 0; sample < kSamples; ++sample) {
        PairwiseTable resampled(3);
        for (std::size_t pick = 0; pick < encounters.size(); ++pick) {
            resampled.Add(encounters[NextSplitMix64(draws) % encounters.size()]);
        }
        const Ratings ratings = BradleyTerry(resampled);
        for (std::size_t entrant = 0; entrant < 3; ++entrant) {
            drawn[entrant].push_back(*ratings.elo[entrant]);
        }
    }
    const auto intervals = BootstrapIntervals(encounters, kSamples, kSeed);
    for (std::size_t entrant = 0; entrant < 3; ++entrant) {
        std::sort(drawn[entrant].begin(), drawn[entrant].end());
        // The 2.5% and 97.5% points of 50 sorted values, interpolated.
        const double low = drawn[entrant][1] + 0.225 * (drawn[entrant][2] - drawn[entrant][1]);
        const double high = drawn[entrant][47] + 0.775 * (drawn[entrant][48] - drawn[entrant][47]);
        ASSERT_TRUE(intervals[entrant]);
        // The resamples' fits start from the whole table's ratings, so they
        // stop a hair away from fits that start from equal strengths.
        EXPECT_NEAR(intervals[entrant]->low, low, kStartTolerance) << entrant;
        EXPECT_NEAR(intervals[entrant]->high, high, kStartTolerance) << entrant;
    }
}

}  // namespace
}  // namespace Arena
