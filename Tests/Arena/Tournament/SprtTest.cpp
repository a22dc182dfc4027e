/*
 * Checks a sequential probability ratio test that decides between two Elo differences, elo0 for H0
 * and elo1 for H1. Encounters of two rounds are counted in five categories by score, from 0 to 2
 * in steps of a half. A log-likelihood ratio of these counts is compared with two bounds after
 * each encounter. The parts are checked against fixed numbers first, then together in seeded
 * simulations that repeat exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Tournament/Sprt.h"

namespace Arena {
namespace {

struct BoundsCase {
    double alpha;
    double beta;
    double lower;  ///< ln(beta / (1 - alpha))
    double upper;  ///< ln((1 - beta) / alpha)
};

// Reaching a bound exactly already decides, while a ratio 0.01 inside it continues. With both
// rates at 0.05 the bounds are plus and minus ln 19, about 2.944.
TEST(SprtTest, BoundsFollowTheErrorRatesAndAreReachedInclusively) {
    // Unequal rates catch alpha and beta swapped in either bound.
    for (const BoundsCase& c : {BoundsCase{0.05, 0.05, -2.944439, 2.944439}, BoundsCase{0.1, 0.05, -2.890372, 2.251292},
                                BoundsCase{0.05, 0.1, -2.251292, 2.890372}}) {
        SCOPED_TRACE(testing::Message() << "alpha " << c.alpha << " beta " << c.beta);
        const SprtBounds bounds = Bounds(SprtOptions{0.0, 20.0, c.alpha, c.beta});
        EXPECT_NEAR(bounds.lower, c.lower, 1e-6);
        EXPECT_NEAR(bounds.upper, c.upper, 1e-6);
        EXPECT_EQ(Decide(bounds.upper, bounds), SprtDecision::ACCEPT_H1);
        EXPECT_EQ(Decide(bounds.lower, bounds), SprtDecision::ACCEPT_H0);
        EXPECT_EQ(Decide(bounds.upper - 0.01, bounds), SprtDecision::CONTINUE);
        EXPECT_EQ(Decide(bounds.lower + 0.01, bounds), SprtDecision::CONTINUE);
    }
}

// The position in the array is the score in half points: a count at index 3 adds that many
// encounters scored 1.5. Halves are exact in binary, so no score can slip into a neighbouring
// category.
Pentanomial Counted(const std::array<int, 5>& counts) {
    Pentanomial results;
    for (std::size_t halves = 0; halves < counts.size(); ++halves) {
        for (int i = 0; i < counts[halves]; ++i) {
            results.Add(static_cast<double>(halves) / 2.0);
        }
    }
    return results;
}

struct LlrCase {
    std::array<int, 5> counts;
    double elo0;
    double elo1;
    double llr;
};

void PrintTo(const LlrCase& c, std::ostream* out) {
    *out << c.counts[0] << ' ' << c.counts[1] << ' ' << c.counts[2] << ' ' << c.counts[3] << ' ' << c.counts[4]
         << " elo " << c.elo0 << '/' << c.elo1;
}

class LogLikelihoodRatioTest : public testing::TestWithParam<LlrCase> {};

TEST_P(LogLikelihoodRatioTest, MatchesAnIndependentSolution) {
    const LlrCase& c = GetParam();
    const Pentanomial results = Counted(c.counts);
    // Confirms the category counts first, so that a wrong ratio below points to the formula and
    // not to the counting.
    EXPECT_EQ(results.Counts(), c.counts);
    EXPECT_NEAR(LogLikelihoodRatio(results, {c.elo0, c.elo1, 0.05, 0.05}), c.llr, 1e-9);
}

// The generalised log-likelihood ratio of these frequencies, each hypothesis'
// closest distribution found by Newton's method, empty counts taken as 0.001.
// A category of one encounter is not empty: early in a test that is the rule.
INSTANTIATE_TEST_SUITE_P(Frequencies, LogLikelihoodRatioTest,
                         testing::Values(LlrCase{{3, 10, 25, 14, 8}, 0.0, 20.0, 1.0958400219585402},
                                         LlrCase{{0, 5, 10, 5, 2}, 0.0, 20.0, 0.4238860021945998},
                                         LlrCase{{20, 40, 60, 40, 20}, 0.0, 20.0, -0.8916302330430704},
                                         LlrCase{{3, 10, 25, 14, 8}, -10.0, 10.0, 1.4324921839654476},
                                         LlrCase{{0, 0, 0, 0, 0}, 0.0, 20.0, 0.0},
                                         LlrCase{{0, 0, 0, 0, 1}, 0.0, 20.0, 0.055793501653143326},
                                         LlrCase{{1, 4, 6, 4, 1}, 0.0, 20.0, -0.10545592495269607},
                                         LlrCase{{1, 0, 2, 1, 3}, -10.0, 10.0, 0.22805283924953057}));

/// Plays encounters of two independent rounds at `elo` until the test decides
/// or `limit` encounters; returns the decision.
SprtDecision Simulate(double elo, std::uint64_t seed, int limit) {
    const SprtOptions options{0.0, 20.0, 0.05, 0.05};
    const SprtBounds bounds = Bounds(options);
    // The expected score serves as the chance to win a round. Simulated rounds have no draws, so
    // encounters score 0, 1 or 2 and the categories for 0.5 and 1.5 stay empty.
    const double win = ScoreOfElo(elo);
    std::mt19937_64 random(seed);
    Pentanomial results;
    for (int encounter = 0; encounter < limit; ++encounter) {
        double score = 0.0;
        for (int round = 0; round < 2; ++round) {
            // The top 53 bits scaled by 2^-53 give an exact double in [0, 1). The standard fixes
            // the generator's output but not that of its distributions, so this keeps the runs the
            // same on each standard library.
            score += static_cast<double>(random() >> 11) * 0x1.0p-53 < win ? 1.0 : 0.0;
        }
        results.Add(score);
        const SprtDecision decision = Decide(LogLikelihoodRatio(results, options), bounds);
        if (decision != SprtDecision::CONTINUE) {
            return decision;
        }
    }
    return SprtDecision::CONTINUE;
}

// The true strength lies well beyond elo1 = 20, so all 20 seeds must decide for H1. A run that
// reaches the limit returns CONTINUE and fails as well.
TEST(SprtSimulationTest, FiftyEloStrongerAcceptsH1WellWithinFiveThousandEncounters) {
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        EXPECT_EQ(Simulate(50.0, seed, 5000), SprtDecision::ACCEPT_H1) << "seed " << seed;
    }
}

TEST(SprtSimulationTest, EqualEntrantsMostlyAcceptH0) {
    int acceptedH0 = 0;
    constexpr int kRuns = 40;
    for (std::uint64_t seed = 1; seed <= kRuns; ++seed) {
        // An error rate of 0.05 predicts about 2 misses in 40 runs, and the threshold of 34
        // tolerates 6. An undecided run counts as a miss.
        acceptedH0 += Simulate(0.0, seed, 20000) == SprtDecision::ACCEPT_H0 ? 1 : 0;
    }
    // beta = 0.05 bounds the wrong decision; allow for the sampling of 40 runs.
    EXPECT_GE(acceptedH0, 34);
}

TEST(SprtTest, ParsesItsOptionsAndRefusesBadOnes) {
    std::string error;
    const std::optional<SprtOptions> options = ParseSprt({"elo0=0", "elo1=20", "alpha=0.1"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->elo0, 0.0);
    EXPECT_EQ(options->elo1, 20.0);
    EXPECT_EQ(options->alpha, 0.1);
    // beta was not given, so this is its default; elo0 and elo1 have none, and leaving either out
    // is an error.
    EXPECT_EQ(options->beta, 0.05);
    // Besides missing, malformed and unknown words, this covers values that are numbers but
    // useless: equal hypotheses, an alpha of 0.7, and "inf" and "nan", which common number parsers
    // accept.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"elo0=0"},
        {"elo0=0", "elo1=x"},
        {"elo0=5", "elo1=5"},
        {"elo0=0", "elo1=20", "alpha=0.7"},
        {"elo0=0", "elo1=20", "gamma=1"},
        {"elo0=0", "elo1"},
        {"elo0=0", "elo1=inf"},
        {"elo0=0", "elo1=nan"},
    };
    for (const std::vector<std::string>& words : bad) {
        error.clear();
        EXPECT_FALSE(ParseSprt(words, error));
        EXPECT_NE(error, "");
    }
}

}  // namespace
}  // namespace Arena
