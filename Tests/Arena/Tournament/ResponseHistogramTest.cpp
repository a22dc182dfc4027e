/*
 * Compares the histogram's approximate percentiles with exact ones taken from the same samples,
 * then checks which bucket a time falls into and how buckets add up over coarser edges. Bucket
 * numbers and tolerances are taken from the class's own constants and UpperEdge.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Engine/SplitMix64.h"
#include "Record/Results.h"
#include "Tournament/ResponseHistogram.h"

namespace Arena {
namespace {

TEST(ResponseHistogramTest, PercentilesLieWithinTheStatedErrorOfTheSamples) {
    // A spread like a real bot's: mostly a few milliseconds, a long tail, some instant answers.
    std::vector<double> samples;
    std::uint64_t state = 5;
    for (int i = 0; i < 20000; ++i) {
        const double uniform = static_cast<double>(NextSplitMix64(state) % 1000000) / 1e6;
        // Every fiftieth sample is 0, which makes 400 of 20000, so the 0.01 and 0.02 percentiles
        // fall on zeros; the others run from 0.2 to about 81 ms.
        samples.push_back(i % 50 == 0 ? 0.0 : 0.2 * std::exp(6.0 * uniform * uniform));
    }
    ResponseHistogram histogram;
    for (double sample : samples) {
        histogram.Add(sample);
    }
    EXPECT_EQ(histogram.Count(), 20000);
    for (double fraction : {0.01, 0.02, 0.1, 0.5, 0.9, 0.99, 1.0}) {
        const double exact = *NearestRankPercentile(samples, fraction);
        const double read = *histogram.Percentile(fraction);
        // For an exact value of 0 the relative error would allow nothing, so the floor is the
        // least tolerance.
        EXPECT_LE(std::abs(read - exact), std::max(exact * ResponseHistogram::kRelativeError, ResponseHistogram::kFloorMs))
            << fraction << ": " << read << " for " << exact;
    }
    EXPECT_FALSE(ResponseHistogram().Percentile(0.5));
}

TEST(ResponseHistogramTest, SamplesOnAnEdgeBelongToTheBucketBelowIt) {
    struct Case {
        double milliseconds;
        int bucket;
    };
    // An upper edge is part of its bucket: UpperEdge(120) itself gives 120, a value 0.01% above it
    // 121. A huge time such as 1e9 ms lands in the last bucket.
    for (const Case& c : std::vector<Case>{{0.0, 0},
                                           {ResponseHistogram::kFloorMs, 0},
                                           {ResponseHistogram::UpperEdge(120), 120},
                                           {ResponseHistogram::UpperEdge(120) * 1.0001, 121},
                                           {ResponseHistogram::UpperEdge(600), 600},
                                           {1e9, ResponseHistogram::kBuckets - 1}}) {
        EXPECT_EQ(ResponseHistogram::BucketOf(c.milliseconds), c.bucket) << c.milliseconds;
    }
}

TEST(ResponseHistogramTest, CountsUpToCoarserEdgesAddUpItsBuckets) {
    ResponseHistogram histogram;
    for (double sample : {0.0, 0.01, 0.0101, 0.5, 1.0, 1.01, 3e6}) {
        histogram.Add(sample);
    }
    ResponseHistogram other;
    other.Add(0.2);
    histogram.Add(other);
    // Edges at 0.01, 1 and 100 ms.
    const std::vector<std::int64_t> counts = histogram.CountsUpTo(
        {ResponseHistogram::UpperEdge(120), ResponseHistogram::UpperEdge(360), ResponseHistogram::UpperEdge(600)});
    // Up to 0.01: 0.0 and 0.01. Up to 1: 0.0101, 0.2, 0.5 and 1.0. Up to 100: 1.01. The extra
    // fourth count takes 3e6, beyond the last edge.
    EXPECT_EQ(counts, (std::vector<std::int64_t>{2, 4, 1, 1}));
    EXPECT_EQ(histogram.Count(), 8);
}

}  // namespace
}  // namespace Arena
