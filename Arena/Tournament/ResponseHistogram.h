#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace Arena {

/// Response times in a fixed number of logarithmic buckets, so that a
/// tournament of any length keeps the same few kilobytes per entrant. A
/// percentile read back lies within kRelativeError of the true sample's
/// value, or within kFloorMs of it for the fastest answers.
class ResponseHistogram {
public:
    /// Buckets per decade; the report page's buckets (five a decade) are unions of these.
    static constexpr int kBucketsPerDecade = 120;
    /// Everything at or below this lands in the first bucket and reads back as 0.
    static constexpr double kFloorMs = 0.001;
    /// Decades above kFloorMs with a bucket of their own (up to 100 s); later answers share the last bucket.
    static constexpr int kDecades = 8;
    static constexpr int kBuckets = kDecades * kBucketsPerDecade + 2;
    /// Half a bucket's width: 10^(1 / 240) - 1.
    static constexpr double kRelativeError = 0.00964;

    /// Counts one sample (milliseconds, not negative: asserted).
    void Add(double milliseconds);
    void Add(const ResponseHistogram& other);

    std::int64_t Count() const { return m_total; }
    /// The nearest-rank percentile (`fraction` in (0, 1]), as the middle of
    /// its bucket on the logarithmic scale; std::nullopt without samples.
    std::optional<double> Percentile(double fraction) const;
    /// How many samples are at most each of `edges` (ascending, each one of
    /// this histogram's bucket edges: 10^(k / kBucketsPerDecade) * kFloorMs)
    /// and above the one before; the last count takes everything above the last edge.
    std::vector<std::int64_t> CountsUpTo(const std::vector<double>& edges) const;

    /// The bucket a sample falls in: 0 for up to kFloorMs, then bucket i holds
    /// (edge(i - 1), edge(i)], the last everything above 10^kDecades * kFloorMs.
    static int BucketOf(double milliseconds);
    /// The upper edge of bucket `bucket` < kBuckets - 1.
    static double UpperEdge(int bucket);

private:
    std::array<std::int64_t, kBuckets> m_counts{};
    std::int64_t m_total = 0;
};

}  // namespace Arena
