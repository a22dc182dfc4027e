#include "Tournament/ResponseHistogram.h"

#include <algorithm>
#include <cmath>

#include <Marten/Assert.h>

namespace Arena {

int ResponseHistogram::BucketOf(double milliseconds) {
    MARTEN_ASSERT(milliseconds >= 0.0);
    if (milliseconds <= kFloorMs) {
        return 0;
    }
    // Rounding of the logarithm may put a sample that sits exactly on an
    // edge one bucket up: checked against the edge itself, it goes where the
    // edge says.
    int bucket = static_cast<int>(std::ceil(std::log10(milliseconds / kFloorMs) * kBucketsPerDecade));
    bucket = std::clamp(bucket, 1, kBuckets - 1);
    if (bucket > 1 && bucket < kBuckets - 1 && milliseconds <= UpperEdge(bucket - 1)) {
        --bucket;
    }
    return bucket;
}

double ResponseHistogram::UpperEdge(int bucket) {
    MARTEN_ASSERT(bucket >= 0 && bucket < kBuckets - 1);
    return kFloorMs * std::pow(10.0, static_cast<double>(bucket) / kBucketsPerDecade);
}

void ResponseHistogram::Add(double milliseconds) {
    ++m_counts[static_cast<std::size_t>(BucketOf(milliseconds))];
    ++m_total;
}

void ResponseHistogram::Add(const ResponseHistogram& other) {
    for (std::size_t bucket = 0; bucket < m_counts.size(); ++bucket) {
        m_counts[bucket] += other.m_counts[bucket];
    }
    m_total += other.m_total;
}

std::optional<double> ResponseHistogram::Percentile(double fraction) const {
    MARTEN_ASSERT(fraction > 0.0 && fraction <= 1.0);
    if (m_total == 0) {
        return std::nullopt;
    }
    const auto rank = static_cast<std::int64_t>(std::ceil(fraction * static_cast<double>(m_total)));
    std::int64_t seen = 0;
    int bucket = 0;
    for (; bucket < kBuckets - 1; ++bucket) {
        seen += m_counts[static_cast<std::size_t>(bucket)];
        if (seen >= std::max<std::int64_t>(rank, 1)) {
            break;
        }
    }
    if (bucket == 0) {
        return 0.0;
    }
    if (bucket == kBuckets - 1) {
        // Above the last edge: its lower edge is all that is known.
        return UpperEdge(kBuckets - 2);
    }
    return kFloorMs * std::pow(10.0, (static_cast<double>(bucket) - 0.5) / kBucketsPerDecade);
}

std::vector<std::int64_t> ResponseHistogram::CountsUpTo(const std::vector<double>& edges) const {
    std::vector<std::int64_t> counts(edges.size() + 1, 0);
    std::size_t edge = 0;
    for (int bucket = 0; bucket < kBuckets - 1; ++bucket) {
        // The edges are this histogram's own, up to the rounding of pow.
        while (edge < edges.size() && UpperEdge(bucket) > edges[edge] * (1.0 + 1e-9)) {
            ++edge;
        }
        counts[edge] += m_counts[static_cast<std::size_t>(bucket)];
    }
    counts.back() += m_counts.back();
    return counts;
}

}  // namespace Arena
