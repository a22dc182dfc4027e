#include "Tournament/Ratings.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include <Marten/Assert.h>

#include "Engine/SplitMix64.h"

namespace Arena {

namespace {

constexpr int kMaxIterations = 100000;
constexpr double kTolerance = 1e-10;

/// Whether every rated entrant can reach every other along "scored something
/// against": only then do the scores have a finite maximum-likelihood solution.
bool StronglyConnected(const PairwiseTable& table, const std::vector<int>& rated) {
    if (rated.empty()) {
        return true;
    }
    for (bool forward : {true, false}) {
        std::vector<bool> seen(static_cast<std::size_t>(table.Entrants()), false);
        std::vector<int> stack = {rated.front()};
        seen[static_cast<std::size_t>(rated.front())] = true;
        while (!stack.empty()) {
            const int a = stack.back();
            stack.pop_back();
            for (int b : rated) {
                const double points = forward ? table.Points(a, b) : table.Points(b, a);
                if (!seen[static_cast<std::size_t>(b)] && points > 0.0) {
                    seen[static_cast<std::size_t>(b)] = true;
                    stack.push_back(b);
                }
            }
        }
        for (int a : rated) {
            if (!seen[static_cast<std::size_t>(a)]) {
                return false;
            }
        }
    }
    return true;
}

struct PairResult {
    int a = 0;
    int b = 0;
    double points = 0.0;  ///< of a against b
    int rounds = 0;
};

std::vector<PairResult> Pairs(const PairwiseTable& table) {
    std::vector<PairResult> pairs;
    for (int a = 0; a < table.Entrants(); ++a) {
        for (int b = a + 1; b < table.Entrants(); ++b) {
            if (table.Rounds(a, b) > 0) {
                pairs.push_back({a, b, table.Points(a, b), table.Rounds(a, b)});
            }
        }
    }
    return pairs;
}

double Percentile(const std::vector<double>& sorted, double fraction) {
    const double position = fraction * static_cast<double>(sorted.size() - 1);
    const std::size_t below = static_cast<std::size_t>(std::floor(position));
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    const double weight = position - static_cast<double>(below);
    return sorted[below] * (1.0 - weight) + sorted[above] * weight;
}

}  // namespace

Ratings BradleyTerry(const PairwiseTable& table) {
    const int entrants = table.Entrants();
    Ratings ratings;
    ratings.elo.assign(static_cast<std::size_t>(entrants), std::nullopt);
    std::vector<int> rated;
    for (int a = 0; a < entrants; ++a) {
        if (table.TotalPairings(a) > 0) {
            rated.push_back(a);
        }
    }
    if (rated.empty()) {
        return ratings;
    }
    ratings.regularised = !StronglyConnected(table, rated);
    const double prior = ratings.regularised ? 1.0 : 0.0;

    // Hunter's minorise-maximise iteration: each strength becomes its wins over
    // the expected number of its pairings, which never lowers the likelihood.
    std::vector<double> strength(static_cast<std::size_t>(entrants), 1.0);
    for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
        double largestChange = 0.0;
        std::vector<double> next = strength;
        for (int a : rated) {
            double wins = 0.0;
            double denominator = 0.0;
            for (int b : rated) {
                if (a == b || table.Rounds(a, b) == 0) {
                    continue;
                }
                const double games = table.Rounds(a, b) + prior;
                wins += table.Points(a, b) + prior / 2.0;
                denominator += games / (strength[static_cast<std::size_t>(a)] + strength[static_cast<std::size_t>(b)]);
            }
            next[static_cast<std::size_t>(a)] = wins / denominator;
        }
        double logMean = 0.0;
        for (int a : rated) {
            logMean += std::log(next[static_cast<std::size_t>(a)]);
        }
        const double scale = std::exp(-logMean / static_cast<double>(rated.size()));
        for (int a : rated) {
            double& value = next[static_cast<std::size_t>(a)];
            value *= scale;
            largestChange = std::max(largestChange, std::abs(std::log(value / strength[static_cast<std::size_t>(a)])));
        }
        strength = std::move(next);
        if (largestChange < kTolerance) {
            break;
        }
    }
    for (int a : rated) {
        ratings.elo[static_cast<std::size_t>(a)] = 400.0 * std::log10(strength[static_cast<std::size_t>(a)]);
    }
    return ratings;
}

std::vector<std::optional<RatingInterval>> BootstrapIntervals(const std::vector<PairwiseTable>& encounters, int samples,
                                                              std::uint64_t seed) {
    MARTEN_ASSERT(samples > 0);
    if (encounters.empty()) {
        return {};
    }
    const int entrants = encounters.front().Entrants();
    // Encounters with the same results are one kind: a resample counts how
    // often it drew each kind and adds each kind's results once, times its
    // count. Long tournaments have thousands of encounters but few kinds, and
    // the points are halves, so the sums are exact and the same either way.
    std::vector<std::vector<PairResult>> kinds;
    std::vector<std::size_t> kindOf;
    kindOf.reserve(encounters.size());
    std::map<std::vector<std::tuple<int, int, double, int>>, std::size_t> kindIndex;
    for (const PairwiseTable& encounter : encounters) {
        MARTEN_ASSERT(encounter.Entrants() == entrants);
        std::vector<PairResult> pairs = Pairs(encounter);
        std::vector<std::tuple<int, int, double, int>> key;
        for (const PairResult& pair : pairs) {
            key.emplace_back(pair.a, pair.b, pair.points, pair.rounds);
        }
        const auto [kind, added] = kindIndex.emplace(std::move(key), kinds.size());
        if (added) {
            kinds.push_back(std::move(pairs));
        }
        kindOf.push_back(kind->second);
    }
    std::vector<std::vector<double>> drawn(static_cast<std::size_t>(entrants));
    std::vector<int> drawnOfKind(kinds.size());
    std::uint64_t state = seed;
    for (int sample = 0; sample < samples; ++sample) {
        std::fill(drawnOfKind.begin(), drawnOfKind.end(), 0);
        for (std::size_t pick = 0; pick < encounters.size(); ++pick) {
            // The modulo's bias is below 2^-40 for any tournament that fits in memory.
            ++drawnOfKind[kindOf[static_cast<std::size_t>(NextSplitMix64(state) % encounters.size())]];
        }
        PairwiseTable resampled(entrants);
        for (std::size_t kind = 0; kind < kinds.size(); ++kind) {
            const int count = drawnOfKind[kind];
            if (count == 0) {
                continue;
            }
            for (const PairResult& pair : kinds[kind]) {
                resampled.AddPairing(pair.a, pair.b, pair.points * count, pair.rounds * count);
            }
        }
        const Ratings ratings = BradleyTerry(resampled);
        for (int a = 0; a < entrants; ++a) {
            if (ratings.elo[static_cast<std::size_t>(a)]) {
                drawn[static_cast<std::size_t>(a)].push_back(*ratings.elo[static_cast<std::size_t>(a)]);
            }
        }
    }
    std::vector<std::optional<RatingInterval>> intervals(static_cast<std::size_t>(entrants));
    for (int a = 0; a < entrants; ++a) {
        std::vector<double>& values = drawn[static_cast<std::size_t>(a)];
        if (values.empty()) {
            continue;
        }
        std::sort(values.begin(), values.end());
        intervals[static_cast<std::size_t>(a)] = RatingInterval{Percentile(values, 0.025), Percentile(values, 0.975)};
    }
    return intervals;
}

}  // namespace Arena
