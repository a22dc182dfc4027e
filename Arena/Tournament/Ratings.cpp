#include "Tournament/Ratings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <Marten/Assert.h>

#include "Engine/SplitMix64.h"

namespace Arena {

namespace {

constexpr int kMaxIterations = 200;
/// Newton stops once no log-strength moves by more than this (6e-11 Elo)...
constexpr double kTolerance = 1e-12;
/// ...or once steps this small no longer shrink.
constexpr double kNoiseFloor = 1e-10;
/// A step longer than this, in log-strength (17 Elo), is checked against the likelihood.
constexpr double kCheckedStep = 0.1;
constexpr double kLogOfTen = 2.302585092994045684;

/// Which entrants `from` reaches among `members` along the steps a -> b for
/// which `step(a, b)` holds; indexed by entrant.
template <typename Step>
std::vector<bool> Reached(int entrants, const std::vector<int>& members, int from, Step step) {
    std::vector<bool> seen(static_cast<std::size_t>(entrants), false);
    std::vector<int> stack = {from};
    seen[static_cast<std::size_t>(from)] = true;
    while (!stack.empty()) {
        const int a = stack.back();
        stack.pop_back();
        for (int b : members) {
            if (!seen[static_cast<std::size_t>(b)] && step(a, b)) {
                seen[static_cast<std::size_t>(b)] = true;
                stack.push_back(b);
            }
        }
    }
    return seen;
}

/// Whether every member of a group can reach every other along "scored
/// something against": only then do the scores have a finite
/// maximum-likelihood solution.
bool StronglyConnected(const PairwiseTable& table, const std::vector<int>& group) {
    const auto all = [&](const std::vector<bool>& seen) {
        return std::all_of(group.begin(), group.end(), [&](int a) { return seen[static_cast<std::size_t>(a)]; });
    };
    const int from = group.front();
    return all(Reached(table.Entrants(), group, from, [&](int a, int b) { return table.Points(a, b) > 0.0; })) &&
           all(Reached(table.Entrants(), group, from, [&](int a, int b) { return table.Points(b, a) > 0.0; }));
}

struct PairResult {
    int a = 0;
    int b = 0;
    double points = 0.0;  ///< of a against b
    int rounds = 0;

    friend auto operator<=>(const PairResult&, const PairResult&) = default;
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

/// The wins and games of every pair, with `prior` virtual games (drawn) added
/// to each pair that met.
class Scores {
public:
    Scores(const PairwiseTable& table, double prior)
        : m_entrants(table.Entrants()), m_wins(Cells(), 0.0), m_games(Cells(), 0.0) {
        for (int a = 0; a < m_entrants; ++a) {
            for (int b = 0; b < m_entrants; ++b) {
                if (a != b && table.Rounds(a, b) > 0) {
                    m_wins[Index(a, b)] = table.Points(a, b) + prior / 2.0;
                    m_games[Index(a, b)] = table.Rounds(a, b) + prior;
                }
            }
        }
    }
    double Wins(int a, int b) const { return m_wins[Index(a, b)]; }
    double Games(int a, int b) const { return m_games[Index(a, b)]; }

private:
    std::size_t Cells() const { return static_cast<std::size_t>(m_entrants * m_entrants); }
    std::size_t Index(int a, int b) const { return static_cast<std::size_t>(a * m_entrants + b); }

    int m_entrants;
    std::vector<double> m_wins;
    std::vector<double> m_games;
};

/// The rated entrants in groups that met each other, directly or not.
std::vector<std::vector<int>> Components(const PairwiseTable& table, const std::vector<int>& rated) {
    std::vector<std::vector<int>> components;
    std::vector<bool> placed(static_cast<std::size_t>(table.Entrants()), false);
    for (int first : rated) {
        if (placed[static_cast<std::size_t>(first)]) {
            continue;
        }
        const std::vector<bool> met =
            Reached(table.Entrants(), rated, first, [&](int a, int b) { return table.Rounds(a, b) > 0; });
        std::vector<int> component;
        for (int a : rated) {
            if (met[static_cast<std::size_t>(a)]) {
                component.push_back(a);
                placed[static_cast<std::size_t>(a)] = true;
            }
        }
        components.push_back(std::move(component));
    }
    return components;
}

double LogLikelihood(const Scores& scores, const std::vector<int>& group, const std::vector<double>& theta) {
    double sum = 0.0;
    for (std::size_t i = 0; i < group.size(); ++i) {
        for (std::size_t j = i + 1; j < group.size(); ++j) {
            const int a = group[i];
            const int b = group[j];
            const double games = scores.Games(a, b);
            if (games == 0.0) {
                continue;
            }
            const double x = theta[static_cast<std::size_t>(a)];
            const double y = theta[static_cast<std::size_t>(b)];
            // log(e^x + e^y) without overflow, however far apart the two are.
            const double logSum = std::max(x, y) + std::log1p(std::exp(-std::abs(x - y)));
            sum += scores.Wins(a, b) * x + scores.Wins(b, a) * y - games * logSum;
        }
    }
    return sum;
}

/// Solves the symmetric positive definite system `matrix` x = `vector` in place
/// (Gaussian elimination; the systems have at most 15 unknowns).
std::vector<double> Solve(std::vector<std::vector<double>> matrix, std::vector<double> vector) {
    const std::size_t n = vector.size();
    for (std::size_t column = 0; column < n; ++column) {
        std::size_t pivot = column;
        for (std::size_t row = column + 1; row < n; ++row) {
            if (std::abs(matrix[row][column]) > std::abs(matrix[pivot][column])) {
                pivot = row;
            }
        }
        std::swap(matrix[column], matrix[pivot]);
        std::swap(vector[column], vector[pivot]);
        for (std::size_t row = column + 1; row < n; ++row) {
            const double factor = matrix[row][column] / matrix[column][column];
            for (std::size_t k = column; k < n; ++k) {
                matrix[row][k] -= factor * matrix[column][k];
            }
            vector[row] -= factor * vector[column];
        }
    }
    std::vector<double> solution(n, 0.0);
    for (std::size_t row = n; row-- > 0;) {
        double sum = vector[row];
        for (std::size_t k = row + 1; k < n; ++k) {
            sum -= matrix[row][k] * solution[k];
        }
        solution[row] = sum / matrix[row][row];
    }
    return solution;
}

/// Newton's method on the log-likelihood of one group's log-strengths `theta`,
/// its last member held still (the model fixes only differences), each long
/// step halved until it raises the likelihood. The group's mean is 0 at the end.
void Maximise(const Scores& scores, const std::vector<int>& group, std::vector<double>& theta) {
    const std::size_t free = group.size() - 1;
    double previousStep = std::numeric_limits<double>::infinity();
    for (int iteration = 0; iteration < kMaxIterations && free > 0; ++iteration) {
        std::vector<double> gradient(free, 0.0);
        std::vector<std::vector<double>> information(free, std::vector<double>(free, 0.0));
        for (std::size_t i = 0; i < group.size(); ++i) {
            for (std::size_t j = 0; j < group.size(); ++j) {
                const int a = group[i];
                const int b = group[j];
                const double games = scores.Games(a, b);
                if (i == j || games == 0.0) {
                    continue;
                }
                const double expected =
                    1.0 / (1.0 + std::exp(theta[static_cast<std::size_t>(b)] - theta[static_cast<std::size_t>(a)]));
                if (i < free) {
                    gradient[i] += scores.Wins(a, b) - games * expected;
                    information[i][i] += games * expected * (1.0 - expected);
                    if (j < free) {
                        information[i][j] -= games * expected * (1.0 - expected);
                    }
                }
            }
        }
        const std::vector<double> step = Solve(information, gradient);
        double largestStep = 0.0;
        for (double move : step) {
            largestStep = std::max(largestStep, std::abs(move));
        }
        // Only a long step may overshoot and is halved until it raises the
        // likelihood. Near the maximum two likelihoods differ by less than
        // their rounding, so comparing them would stop the fit short; there
        // Newton's step is taken whole, and it stops once the steps are
        // below the tolerance or, that close, no longer shrink: the rest is
        // the rounding of the gradient.
        double scale = 1.0;
        if (largestStep > kCheckedStep) {
            const double before = LogLikelihood(scores, group, theta);
            std::vector<double> tried = theta;
            for (; scale > 1e-9; scale /= 2.0) {
                for (std::size_t i = 0; i < free; ++i) {
                    tried[static_cast<std::size_t>(group[i])] =
                        theta[static_cast<std::size_t>(group[i])] + scale * step[i];
                }
                if (LogLikelihood(scores, group, tried) >= before) {
                    break;
                }
            }
            if (scale <= 1e-9) {
                break;
            }
        }
        for (std::size_t i = 0; i < free; ++i) {
            theta[static_cast<std::size_t>(group[i])] += scale * step[i];
        }
        const bool stalled = largestStep < kNoiseFloor && largestStep >= previousStep;
        if (scale * largestStep < kTolerance || stalled) {
            break;
        }
        previousStep = largestStep;
    }
    double mean = 0.0;
    for (int a : group) {
        mean += theta[static_cast<std::size_t>(a)];
    }
    mean /= static_cast<double>(group.size());
    for (int a : group) {
        theta[static_cast<std::size_t>(a)] -= mean;
    }
}

double InterpolatedPercentile(const std::vector<double>& sorted, double fraction) {
    const double position = fraction * static_cast<double>(sorted.size() - 1);
    const std::size_t below = static_cast<std::size_t>(std::floor(position));
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    const double weight = position - static_cast<double>(below);
    return sorted[below] * (1.0 - weight) + sorted[above] * weight;
}

}  // namespace

Ratings BradleyTerry(const PairwiseTable& table, const std::vector<std::optional<double>>& start) {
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
    // Groups that never met need no virtual draws to stay finite, only a
    // group in which someone won or lost every meeting with the others does.
    const std::vector<std::vector<int>> components = Components(table, rated);
    ratings.separateGroups = components.size() > 1;
    ratings.regularised = std::any_of(components.begin(), components.end(), [&](const std::vector<int>& component) {
        return !StronglyConnected(table, component);
    });
    const Scores scores(table, ratings.regularised ? 1.0 : 0.0);
    std::vector<double> theta(static_cast<std::size_t>(entrants), 0.0);
    for (std::size_t a = 0; a < start.size() && a < theta.size(); ++a) {
        theta[a] = start[a] ? *start[a] * kLogOfTen / 400.0 : 0.0;
    }
    for (const std::vector<int>& component : components) {
        Maximise(scores, component, theta);
    }
    for (int a : rated) {
        ratings.elo[static_cast<std::size_t>(a)] = theta[static_cast<std::size_t>(a)] * 400.0 / kLogOfTen;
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
    std::map<std::vector<PairResult>, std::size_t> kindIndex;
    for (const PairwiseTable& encounter : encounters) {
        MARTEN_ASSERT(encounter.Entrants() == entrants);
        std::vector<PairResult> pairs = Pairs(encounter);
        const auto [kind, added] = kindIndex.emplace(pairs, kinds.size());
        if (added) {
            kinds.push_back(std::move(pairs));
        }
        kindOf.push_back(kind->second);
    }
    PairwiseTable all(entrants);
    for (const PairwiseTable& encounter : encounters) {
        all.Add(encounter);
    }
    const Ratings whole = BradleyTerry(all);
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
        // A resample's ratings lie near the whole table's: starting there takes
        // a fraction of the iterations that starting from equal strengths does.
        const Ratings ratings = BradleyTerry(resampled, whole.elo);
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
        intervals[static_cast<std::size_t>(a)] =
            RatingInterval{InterpolatedPercentile(values, 0.025), InterpolatedPercentile(values, 0.975)};
    }
    return intervals;
}

}  // namespace Arena
