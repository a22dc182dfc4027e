#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Tournament/PairwiseTable.h"
#include "Tournament/Ratings.h"

namespace Arena {
namespace {

// The fit is compared with exact formulas, so a small gap in Elo points is allowed.
constexpr double kEloTolerance = 1e-4;
/// How far two fits of one table may stop apart when they start from different ratings.
constexpr double kStartTolerance = 1e-5;

// For a score share p the expected gap is 400 * log10(p / (1 - p)): 60 of 100 gives 400 *
// log10(1.5), about 70.4. A perfect score would give an infinite gap; with the virtual draw, 10 of
// 10 gives 400 * log10(21), about 528.9.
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
        // Two centred ratings are opposite numbers, so the difference above fixes both.
        EXPECT_NEAR(*ratings.elo[0] + *ratings.elo[1], 0.0, kEloTolerance);
    }
}

TEST(BradleyTerryTest, ConsistentOddsAreTheirOwnSolution) {
    // Strengths 4 : 2 : 1 with every pair's score matching its odds exactly:
    // ratings 400 log10 of the strengths, centred.
    PairwiseTable table(3);
    // The scores follow from the strengths: 4 against 2 wins 4 of 6, 2 against 1 wins 4 of 6, and
    // 4 against 1 wins 8 of 10. The pairs differ in their number of rounds, which must not shift
    // the result. Each doubling of strength is worth about 120.4 points.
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
    // No set of strengths has to match every score here, so the fit must weigh the pairs against
    // each other. Entrant 1 leads entrant 3 by 6 of 8, for instance, yet only draws level with
    // entrant 2.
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
    // Entrant 0 won all 20 of its rounds, so without the virtual draws its best rating would be
    // infinite. Entrants 1 and 2 have an ordinary score between them, and their order must survive
    // the correction.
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
    // Entrant 0 beat entrant 2 every time but lost points to entrant 1, who in turn lost points to
    // entrant 2, so no entrant is out of reach of the others.
    table.AddPairing(0, 1, 30.0, 40);
    table.AddPairing(1, 2, 25.5, 30);
    table.AddPairing(0, 2, 20.0, 20);
    const Ratings plain = BradleyTerry(table);
    // The starts are one in the right order but far too wide, one reversed with a gap in it, one
    // shorter than the number of entrants, and the solution itself.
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
    // The second pair is either level, 5 of 10, or perfect, 10 of 10. The flag describes the whole
    // table, so one perfect pair is enough to set it.
    for (const Case& c : {Case{5.0, false}, Case{10.0, true}}) {
        PairwiseTable table(4);
        table.AddPairing(0, 1, 7.0, 10);
        table.AddPairing(2, 3, c.pointsOfTwo, 10);
        const Ratings ratings = BradleyTerry(table);
        EXPECT_TRUE(ratings.separateGroups);
        EXPECT_EQ(ratings.regularised, c.regularised) << c.pointsOfTwo;
        EXPECT_NEAR(*ratings.elo[0] + *ratings.elo[1], 0.0, kEloTolerance);
        EXPECT_NEAR(*ratings.elo[2] + *ratings.elo[3], 0.0, kEloTolerance);
        // The exact differences are checked only without virtual draws, since those would shift
        // the scores behind them. With 7 of 10 the first pair is about 147.2 points apart.
        if (!c.regularised) {
            EXPECT_NEAR(*ratings.elo[0] - *ratings.elo[1], 400.0 * std::log10(0.7 / 0.3), kEloTolerance);
            EXPECT_NEAR(*ratings.elo[2], 0.0, kEloTolerance);
        }
    }
    PairwiseTable joined(4);
    joined.AddPairing(0, 1, 7.0, 10);
    joined.AddPairing(2, 3, 5.0, 10);
    // One meeting between entrants 1 and 2 links the two pairs into a single group.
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
    // A table without any pairing leaves everybody unrated.
    EXPECT_FALSE(BradleyTerry(PairwiseTable(2)).elo[0]);
}

/// Encounters of two rounds each between entrants 0 and 1, entrant 0 scoring
/// `scores[i]` of 2 in encounter i.
/// Two entrants, two rounds an encounter: entrant 0's points in each.
struct TwoEntrants {
    PairwiseTable table{2};
    ScoreSpread spread{2};

    explicit TwoEntrants(const std::vector<double>& scores) {
        for (double score : scores) {
            PairwiseTable encounter(2);
            encounter.AddPairing(0, 1, score, 2);
            table.Add(encounter);
            spread.AddEncounter(encounter);
        }
    }
};

std::vector<double> Repeated(const std::vector<double>& pattern, int times) {
    std::vector<double> scores;
    for (int time = 0; time < times; ++time) {
        scores.insert(scores.end(), pattern.begin(), pattern.end());
    }
    return scores;
}

TEST(ProfileIntervalsTest, EndWhereTheLikelihoodFallsByTheScaledQuantile) {
    const TwoEntrants two(Repeated({2.0, 1.5, 1.0, 2.0, 0.5, 1.5, 2.0}, 6));
    const Ratings ratings = BradleyTerry(two.table);
    const Dispersion dispersion = EstimateDispersion(two.table, two.spread, ratings);
    EXPECT_EQ(dispersion.degreesOfFreedom, 41);
    const auto intervals = ProfileIntervals(two.table, ratings, dispersion);
    ASSERT_TRUE(intervals[0] && intervals[1]);
    const double rounds = two.table.Rounds(0, 1);
    const double points = two.table.Points(0, 1);
    // The log-likelihood of the difference d (in Elo), twice the first's rating.
    const auto logLikelihood = [&](double elo) {
        const double p = 1.0 / (1.0 + std::pow(10.0, -elo / 400.0));
        return points * std::log(p) + (rounds - points) * std::log(1.0 - p);
    };
    const double best = logLikelihood(2.0 * *ratings.elo[0]);
    const double t = StudentQuantile975(dispersion.degreesOfFreedom);
    for (double end : {intervals[0]->low, intervals[0]->high}) {
        EXPECT_NEAR(2.0 * (best - logLikelihood(2.0 * end)), dispersion.scales[0] * t * t, 1e-5) << end;
    }
    EXPECT_LT(intervals[0]->low, *ratings.elo[0]);
    EXPECT_GT(intervals[0]->high, *ratings.elo[0]);
    // Skewed towards the open side: the score is far above one half.
    EXPECT_GT(intervals[0]->high - *ratings.elo[0], *ratings.elo[0] - intervals[0]->low);
    EXPECT_NEAR(intervals[1]->low, -intervals[0]->high, 1e-6);
    EXPECT_NEAR(intervals[1]->high, -intervals[0]->low, 1e-6);
}

TEST(ProfileIntervalsTest, NarrowWithMoreEncountersAndNoneWithoutDegreesOfFreedom) {
    const TwoEntrants few(Repeated({2.0, 1.0}, 20));
    const TwoEntrants many(Repeated({2.0, 1.0}, 200));
    const auto intervalsOf = [](const TwoEntrants& two) {
        const Ratings ratings = BradleyTerry(two.table);
        return ProfileIntervals(two.table, ratings, EstimateDispersion(two.table, two.spread, ratings));
    };
    const auto wide = intervalsOf(few);
    const auto narrow = intervalsOf(many);
    ASSERT_TRUE(wide[0] && narrow[0]);
    EXPECT_LT(narrow[0]->high - narrow[0]->low, (wide[0]->high - wide[0]->low) / 2.5);
    EXPECT_GT(narrow[0]->low, narrow[1]->high);
    const auto one = intervalsOf(TwoEntrants({1.5}));
    EXPECT_FALSE(one[0]) << "one encounter says nothing of how encounters vary";
}

TEST(DispersionTest, FollowsHowTheRoundsOfAnEncounterHangTogether) {
    struct Case {
        const char* name;
        std::vector<double> pattern;  ///< entrant 0's points per encounter, repeated
        double low;
        double high;
    };
    for (const Case& c : std::vector<Case>{
             // Each entrant wins its seat: no encounter differs from another.
             {"rounds split", {1.0}, 0.0, 0.02},
             // As two independent rounds at one half: 0, 1, 1, 2.
             {"independent rounds", {0.0, 1.0, 1.0, 2.0}, 0.9, 1.1},
             // Both rounds go the same way: twice the variance of independent ones.
             {"rounds agree", {0.0, 2.0}, 1.9, 2.1},
         }) {
        const TwoEntrants two(Repeated(c.pattern, 400 / static_cast<int>(c.pattern.size())));
        const Dispersion dispersion = EstimateDispersion(two.table, two.spread, BradleyTerry(two.table));
        EXPECT_GE(dispersion.scales[0], c.low) << c.name;
        EXPECT_LE(dispersion.scales[0], c.high) << c.name;
        EXPECT_EQ(dispersion.scales[0], dispersion.scales[1]) << c.name;
    }
}

TEST(DispersionTest, CountsWhatTiesThePairingsOfOneRoundTogether) {
    // Four seats: entrant 3 places last or first in every round of an
    // encounter, against all three others at once. Its six pairings a round
    // rise and fall together, which pair-by-pair spreads would not see.
    PairwiseTable table(4);
    ScoreSpread spread(4);
    for (int encounter = 0; encounter < 120; ++encounter) {
        PairwiseTable rounds(4);
        const bool lastPlace = encounter % 3 != 0;
        for (int round = 0; round < 4; ++round) {
            rounds.AddRound({0, 1, 2, 3}, lastPlace ? std::vector<int>{1, 1, 1, 4} : std::vector<int>{2, 2, 2, 1});
        }
        table.Add(rounds);
        spread.AddEncounter(rounds);
    }
    const Ratings ratings = BradleyTerry(table);
    const Dispersion dispersion = EstimateDispersion(table, spread, ratings);
    EXPECT_GT(dispersion.scales[3], 4.0) << "all 12 pairings of an encounter go one way";
}

TEST(PerfectRecordBoundTest, RulesOutWhatWouldMakeTheRecordUnlikely) {
    const TwoEntrants perfect(Repeated({2.0}, 5));
    const std::optional<RatingBound> won = PerfectRecordBound(perfect.table, perfect.spread, 0);
    const std::optional<RatingBound> lost = PerfectRecordBound(perfect.table, perfect.spread, 1);
    ASSERT_TRUE(won && lost);
    // A per-round score of 0.05^(1/5) makes five perfect encounters a 5% chance.
    const double chance = std::pow(0.05, 0.2);
    EXPECT_NEAR(2.0 * won->elo, 400.0 * std::log10(chance / (1.0 - chance)), 1e-9);
    EXPECT_FALSE(won->upper);
    EXPECT_EQ(won->encounters, 5);
    EXPECT_EQ(won->rounds, 10);
    EXPECT_TRUE(lost->upper);
    EXPECT_EQ(lost->elo, -won->elo);
    EXPECT_FALSE(PerfectRecordBound(TwoEntrants({2.0, 1.5}).table, TwoEntrants({2.0, 1.5}).spread, 0));

    // Three entrants: 0 beat 1 every time but never met 2, who could be anything.
    PairwiseTable unmet(3);
    ScoreSpread unmetSpread(3);
    PairwiseTable encounter(3);
    encounter.AddPairing(0, 1, 2.0, 2);
    encounter.AddPairing(1, 2, 1.0, 2);
    unmet.Add(encounter);
    unmetSpread.AddEncounter(encounter);
    EXPECT_FALSE(PerfectRecordBound(unmet, unmetSpread, 0));
}

TEST(StudentQuantileTest, MatchesTheTables) {
    struct Case {
        int degreesOfFreedom;
        double quantile;
    };
    for (const Case& c : std::vector<Case>{{1, 12.7062}, {2, 4.3027}, {5, 2.5706}, {10, 2.2281},
                                           {29, 2.0452}, {100, 1.9840}, {100000, 1.9600}}) {
        EXPECT_NEAR(StudentQuantile975(c.degreesOfFreedom), c.quantile, 5e-4) << c.degreesOfFreedom;
    }
}

}  // namespace
}  // namespace Arena
