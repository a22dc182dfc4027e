#include "Tournament/Ratings.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Marten/Assert.h>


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
    int Entrants() const { return m_entrants; }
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

/// The model's chance that `a` beats `b`, from their log-strengths.
double WinChance(const std::vector<double>& theta, int a, int b) {
    return 1.0 / (1.0 + std::exp(theta[static_cast<std::size_t>(b)] - theta[static_cast<std::size_t>(a)]));
}

/// The gradient of the log-likelihood and its information matrix (the
/// negated Hessian) over the group's members, indexed by place in `group`.
void Derivatives(const Scores& scores, const std::vector<int>& group, const std::vector<double>& theta,
                 std::vector<double>& gradient, std::vector<std::vector<double>>& information) {
    const std::size_t n = group.size();
    gradient.assign(n, 0.0);
    information.assign(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            const double games = scores.Games(group[i], group[j]);
            if (i == j || games == 0.0) {
                continue;
            }
            const double expected = WinChance(theta, group[i], group[j]);
            const double weight = games * expected * (1.0 - expected);
            gradient[i] += scores.Wins(group[i], group[j]) - games * expected;
            information[i][i] += weight;
            information[i][j] -= weight;
        }
    }
}

/// Derivatives with the group's last member held still, as the fit holds it
/// (the model fixes only differences): the others are free.
void FreeDerivatives(const Scores& scores, const std::vector<int>& group, const std::vector<double>& theta,
                     std::vector<double>& gradient, std::vector<std::vector<double>>& information) {
    Derivatives(scores, group, theta, gradient, information);
    const std::size_t free = group.size() - 1;
    gradient.resize(free);
    information.resize(free);
    for (std::vector<double>& row : information) {
        row.resize(free);
    }
}

/// Newton's method on the log-likelihood of one group's log-strengths `theta`,
/// its last member held still (the model fixes only differences), each long
/// step halved until it raises the likelihood. The group's mean is 0 at the end.
void Maximise(const Scores& scores, const std::vector<int>& group, std::vector<double>& theta) {
    const std::size_t free = group.size() - 1;
    double previousStep = std::numeric_limits<double>::infinity();
    for (int iteration = 0; iteration < kMaxIterations && free > 0; ++iteration) {
        std::vector<double> gradient;
        std::vector<std::vector<double>> information;
        FreeDerivatives(scores, group, theta, gradient, information);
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

/// The largest log-likelihood of the group among log-strengths that put
/// member `fixed`'s rating (relative to the group's mean) at `rating`.
/// Strengths only matter by their differences, so member `fixed` sits at 0
/// and the others' sum is -n * rating; the last of them takes up the rest,
/// which leaves n - 2 free log-strengths for Newton's method. `others` holds
/// the free ones between calls, so each call starts where the last ended.
class ProfileFit {
public:
    ProfileFit(const Scores& scores, const std::vector<int>& group, std::size_t fixed)
        : m_scores(scores), m_group(group), m_fixed(fixed), m_free(group.size() - 2, 0.0) {
        for (std::size_t i = 0; i < group.size(); ++i) {
            if (i != fixed) {
                m_others.push_back(i);
            }
        }
    }

    double LogLikelihoodAt(double rating) {
        const std::size_t free = m_free.size();
        std::vector<double> theta;
        double before = LogLikelihood(m_scores, m_group, Place(rating, m_free, theta));
        for (int iteration = 0; iteration < kMaxIterations && free > 0; ++iteration) {
            std::vector<double> gradient;
            std::vector<std::vector<double>> information;
            Derivatives(m_scores, m_group, theta, gradient, information);
            // The chain rule through the member that takes up the rest.
            const std::size_t last = m_others.back();
            std::vector<double> freeGradient(free);
            std::vector<std::vector<double>> freeInformation(free, std::vector<double>(free));
            for (std::size_t i = 0; i < free; ++i) {
                const std::size_t a = m_others[i];
                freeGradient[i] = gradient[a] - gradient[last];
                for (std::size_t j = 0; j < free; ++j) {
                    const std::size_t b = m_others[j];
                    freeInformation[i][j] =
                        information[a][b] - information[a][last] - information[last][b] + information[last][last];
                }
            }
            const std::vector<double> step = Solve(freeInformation, freeGradient);
            double largest = 0.0;
            for (double move : step) {
                largest = std::max(largest, std::abs(move));
            }
            // The likelihood is concave: a step that lowers it overshot, and half of it is tried.
            std::vector<double> tried(free);
            double after = before;
            double scale = 1.0;
            for (; scale > 1e-9; scale /= 2.0) {
                for (std::size_t i = 0; i < free; ++i) {
                    tried[i] = m_free[i] + scale * step[i];
                }
                after = LogLikelihood(m_scores, m_group, Place(rating, tried, theta));
                if (after >= before || scale * largest < kTolerance) {
                    break;
                }
            }
            if (after < before) {
                break;
            }
            m_free = tried;
            before = after;
            if (scale * largest < kTolerance) {
                break;
            }
        }
        return before;
    }

private:
    /// The group's log-strengths, indexed by entrant, for `rating` and the free ones `free`.
    const std::vector<double>& Place(double rating, const std::vector<double>& free, std::vector<double>& theta) const {
        theta.assign(static_cast<std::size_t>(m_scores.Entrants()), 0.0);
        const double n = static_cast<double>(m_group.size());
        double rest = -n * rating;
        for (std::size_t i = 0; i < free.size(); ++i) {
            theta[static_cast<std::size_t>(m_group[m_others[i]])] = free[i];
            rest -= free[i];
        }
        theta[static_cast<std::size_t>(m_group[m_others.back()])] = rest;
        theta[static_cast<std::size_t>(m_group[m_fixed])] = 0.0;
        return theta;
    }

    const Scores& m_scores;
    const std::vector<int>& m_group;
    std::size_t m_fixed;
    std::vector<std::size_t> m_others;
    std::vector<double> m_free;
};

/// Past this far from the estimate (in log-strength, about 8700 Elo) an
/// interval's end is taken as unbounded: only an unregularised perfect record
/// gets there, and such a record is given a bound instead.
constexpr double kFarthestEnd = 50.0;

/// The end of the interval on one side (`direction` +1 or -1) of the
/// estimate `estimate`: where the profile's drop reaches `drop`.
std::optional<double> IntervalEnd(ProfileFit fit, double estimate, double best, double drop, double direction) {
    const auto dropAt = [&](double rating) { return 2.0 * (best - fit.LogLikelihoodAt(rating)); };
    double inside = 0.0;
    double outside = 0.05;
    while (dropAt(estimate + direction * outside) < drop) {
        inside = outside;
        outside *= 2.0;
        if (outside > kFarthestEnd) {
            return std::nullopt;
        }
    }
    // Bisection to well below a thousandth of an Elo.
    while (outside - inside > 1e-7) {
        const double middle = (inside + outside) / 2.0;
        (dropAt(estimate + direction * middle) < drop ? inside : outside) = middle;
    }
    return estimate + direction * (inside + outside) / 2.0;
}

}  // namespace

ScoreSpread::ScoreSpread(int entrants)
    : m_entrants(entrants),
      m_met(static_cast<std::size_t>(entrants * entrants), 0),
      m_pointsProducts(static_cast<std::size_t>(entrants * entrants), 0),
      m_pointsRounds(static_cast<std::size_t>(entrants * entrants * entrants), 0),
      m_roundsProducts(static_cast<std::size_t>(entrants * entrants * entrants * entrants), 0) {}

std::size_t ScoreSpread::Pair(int a, int b) const {
    MARTEN_ASSERT(a >= 0 && b >= 0 && a < m_entrants && b < m_entrants && a != b);
    return static_cast<std::size_t>(std::min(a, b) * m_entrants + std::max(a, b));
}

void ScoreSpread::AddEncounter(const PairwiseTable& encounter) {
    MARTEN_ASSERT(encounter.Entrants() == m_entrants);
    const auto n = static_cast<std::size_t>(m_entrants);
    std::vector<int> seated;
    std::vector<std::int64_t> halves(n, 0);
    std::vector<std::pair<std::size_t, std::int64_t>> met;
    for (int a = 0; a < m_entrants; ++a) {
        bool present = false;
        for (int b = 0; b < m_entrants; ++b) {
            if (a != b && encounter.Rounds(a, b) > 0) {
                present = true;
                halves[static_cast<std::size_t>(a)] += std::llround(2.0 * encounter.Points(a, b));
                if (a < b) {
                    met.emplace_back(Pair(a, b), encounter.Rounds(a, b));
                }
            }
        }
        if (present) {
            seated.push_back(a);
        }
    }
    ++m_total;
    for (const auto& [pair, rounds] : met) {
        ++m_met[pair];
        for (const auto& [other, otherRounds] : met) {
            m_roundsProducts[pair * n * n + other] += rounds * otherRounds;
        }
    }
    for (int a : seated) {
        const std::int64_t points = halves[static_cast<std::size_t>(a)];
        for (int c : seated) {
            m_pointsProducts[static_cast<std::size_t>(a) * n + static_cast<std::size_t>(c)] +=
                points * halves[static_cast<std::size_t>(c)];
        }
        for (const auto& [pair, rounds] : met) {
            m_pointsRounds[static_cast<std::size_t>(a) * n * n + pair] += points * rounds;
        }
    }
}

double ScoreSpread::PointsProduct(int a, int c) const {
    return static_cast<double>(m_pointsProducts[static_cast<std::size_t>(a * m_entrants + c)]) / 4.0;
}

double ScoreSpread::PointsTimesRounds(int a, int c, int d) const {
    return static_cast<double>(
               m_pointsRounds[static_cast<std::size_t>(a) * static_cast<std::size_t>(m_entrants * m_entrants) +
                              Pair(c, d)]) /
           2.0;
}

double ScoreSpread::RoundsProduct(int a, int b, int c, int d) const {
    return static_cast<double>(
        m_roundsProducts[Pair(a, b) * static_cast<std::size_t>(m_entrants * m_entrants) + Pair(c, d)]);
}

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

Dispersion EstimateDispersion(const PairwiseTable& table, const ScoreSpread& spread, const Ratings& ratings) {
    const int entrants = table.Entrants();
    Dispersion dispersion;
    dispersion.scales.assign(static_cast<std::size_t>(entrants), 1.0);
    std::vector<int> rated;
    std::vector<double> theta(static_cast<std::size_t>(entrants), 0.0);
    for (int a = 0; a < entrants; ++a) {
        if (const std::optional<double>& elo = ratings.elo[static_cast<std::size_t>(a)]) {
            rated.push_back(a);
            theta[static_cast<std::size_t>(a)] = *elo * kLogOfTen / 400.0;
        }
    }
    if (rated.empty()) {
        return dispersion;
    }
    const std::vector<std::vector<int>> groups = Components(table, rated);
    const auto encounters = static_cast<double>(spread.Encounters());
    const int free = static_cast<int>(rated.size() - groups.size());
    dispersion.degreesOfFreedom = static_cast<int>(spread.Encounters()) - free;
    if (dispersion.degreesOfFreedom < 1) {
        return dispersion;
    }
    const Scores scores(table, ratings.regularised ? 1.0 : 0.0);
    for (const std::vector<int>& group : groups) {
        const std::size_t n = group.size();
        if (n < 2) {
            continue;
        }
        std::vector<double> gradient;
        std::vector<std::vector<double>> information;
        FreeDerivatives(scores, group, theta, gradient, information);
        // The chances by entrant, once: the sums below take each many times.
        std::vector<std::vector<double>> chance(theta.size(), std::vector<double>(theta.size(), 0.0));
        for (int a : group) {
            for (int b : group) {
                chance[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] = WinChance(theta, a, b);
            }
        }
        const auto expected = [&chance](int a, int b) {
            return chance[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)];
        };
        // The sum over encounters of U_a U_c, U_a = T_a - sum_b m_ab p_ab
        // the encounter's score vector at the fit, from the running totals.
        std::vector<std::vector<double>> outer(n - 1, std::vector<double>(n - 1, 0.0));
        for (std::size_t i = 0; i + 1 < n; ++i) {
            for (std::size_t j = 0; j + 1 < n; ++j) {
                const int a = group[i];
                const int c = group[j];
                double sum = spread.PointsProduct(a, c);
                for (int b : group) {
                    if (b != c) {
                        sum -= expected(c, b) * spread.PointsTimesRounds(a, c, b);
                    }
                    if (b != a) {
                        sum -= expected(a, b) * spread.PointsTimesRounds(c, a, b);
                    }
                }
                for (int b : group) {
                    for (int d : group) {
                        if (b != a && d != c) {
                            sum += expected(a, b) * expected(c, d) * spread.RoundsProduct(a, b, c, d);
                        }
                    }
                }
                outer[i][j] = sum;
            }
        }
        for (std::size_t member = 0; member < n; ++member) {
            // The rating is the member's log-strength less the group's mean.
            std::vector<double> weights(n - 1, -1.0 / static_cast<double>(n));
            if (member + 1 < n) {
                weights[member] += 1.0;
            }
            const std::vector<double> direction = Solve(information, weights);
            double model = 0.0;
            double robust = 0.0;
            for (std::size_t i = 0; i + 1 < n; ++i) {
                model += weights[i] * direction[i];
                for (std::size_t j = 0; j + 1 < n; ++j) {
                    robust += direction[i] * outer[i][j] * direction[j];
                }
            }
            const double ratio = model > 0.0 ? std::max(0.0, robust) / model : 1.0;
            dispersion.scales[static_cast<std::size_t>(group[member])] =
                (ratio * encounters + 1.0) / (dispersion.degreesOfFreedom + 1.0);
        }
    }
    return dispersion;
}

std::vector<std::optional<RatingInterval>> ProfileIntervals(const PairwiseTable& table, const Ratings& ratings,
                                                            const Dispersion& dispersion) {
    const int entrants = table.Entrants();
    std::vector<std::optional<RatingInterval>> intervals(static_cast<std::size_t>(entrants));
    if (dispersion.degreesOfFreedom < 1) {
        return intervals;
    }
    std::vector<int> rated;
    for (int a = 0; a < entrants; ++a) {
        if (ratings.elo[static_cast<std::size_t>(a)]) {
            rated.push_back(a);
        }
    }
    if (rated.empty()) {
        return intervals;
    }
    const Scores scores(table, ratings.regularised ? 1.0 : 0.0);
    std::vector<double> theta(static_cast<std::size_t>(entrants), 0.0);
    for (int a : rated) {
        theta[static_cast<std::size_t>(a)] = *ratings.elo[static_cast<std::size_t>(a)] * kLogOfTen / 400.0;
    }
    const double t = StudentQuantile975(dispersion.degreesOfFreedom);
    for (const std::vector<int>& group : Components(table, rated)) {
        if (group.size() < 2) {
            continue;
        }
        const double best = LogLikelihood(scores, group, theta);
        for (std::size_t member = 0; member < group.size(); ++member) {
            const int entrant = group[member];
            const double estimate = theta[static_cast<std::size_t>(entrant)];
            const ProfileFit fit(scores, group, member);
            const double drop = dispersion.scales[static_cast<std::size_t>(entrant)] * t * t;
            const std::optional<double> low = IntervalEnd(fit, estimate, best, drop, -1.0);
            const std::optional<double> high = IntervalEnd(fit, estimate, best, drop, 1.0);
            if (low && high) {
                intervals[static_cast<std::size_t>(entrant)] =
                    RatingInterval{*low * 400.0 / kLogOfTen, *high * 400.0 / kLogOfTen};
            }
        }
    }
    return intervals;
}

std::optional<RatingBound> PerfectRecordBound(const PairwiseTable& table, const ScoreSpread& spread, int entrant) {
    const int pairings = table.TotalPairings(entrant);
    if (pairings == 0) {
        return std::nullopt;
    }
    const double share = table.TotalPoints(entrant) / pairings;
    if (share != 0.0 && share != 1.0) {
        return std::nullopt;
    }
    int members = 1;
    std::int64_t fewest = std::numeric_limits<std::int64_t>::max();
    for (int other = 0; other < table.Entrants(); ++other) {
        if (other == entrant || table.TotalPairings(other) == 0) {
            continue;
        }
        if (table.Rounds(entrant, other) == 0) {
            // An opponent never met could be arbitrarily strong or weak.
            return std::nullopt;
        }
        ++members;
        fewest = std::min(fewest, spread.Encounters(entrant, other));
    }
    // Winning every round of an encounter is at most as likely as winning
    // one, which is at most the expected score per round: against an
    // opponent the rating leads by d, a perfect record over E encounters has
    // a chance of at most logistic(d)^E, whatever ties the rounds of one
    // encounter together. Below the d at which that is 5% the data rule the
    // difference out; a rating below X over the group's mean puts one
    // opponent's difference below X n / (n - 1).
    const double chance = std::pow(0.05, 1.0 / static_cast<double>(fewest));
    const double difference = std::log(chance / (1.0 - chance)) * 400.0 / kLogOfTen;
    RatingBound bound;
    bound.upper = share == 0.0;
    bound.elo = (bound.upper ? -1.0 : 1.0) * difference * (members - 1) / members;
    bound.encounters = static_cast<int>(fewest);
    bound.rounds = pairings;
    return bound;
}

double StudentQuantile975(int degreesOfFreedom) {
    MARTEN_ASSERT(degreesOfFreedom >= 1);
    constexpr double kPi = 3.14159265358979323846;
    if (degreesOfFreedom == 1) {
        return std::tan(kPi * 0.475);
    }
    if (degreesOfFreedom == 2) {
        return 0.95 / std::sqrt(2.0 * 0.975 * 0.025);
    }
    const double z = 1.959963984540054;
    const double v = degreesOfFreedom;
    const double z2 = z * z;
    return z + z * (z2 + 1.0) / (4.0 * v) + z * ((5.0 * z2 + 16.0) * z2 + 3.0) / (96.0 * v * v) +
           z * (((3.0 * z2 + 19.0) * z2 + 17.0) * z2 - 15.0) / (384.0 * v * v * v) +
           z * ((((79.0 * z2 + 776.0) * z2 + 1482.0) * z2 - 1920.0) * z2 - 945.0) / (92160.0 * v * v * v * v);
}

}  // namespace Arena
