#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Tournament/PairwiseTable.h"
#include "Tournament/Placing.h"

namespace Arena {

/// Ratings on the Elo scale: a difference d means the odds 10^(d / 400).
struct Ratings {
    /// One per entrant, mean 0 over the rated ones; std::nullopt for an entrant
    /// that met no one.
    std::vector<std::optional<double>> elo;
    /// True when the scores alone have no finite maximum (someone won or lost
    /// every pairing against a group) and a virtual draw was added to every pair
    /// that met, which keeps the ratings finite and their order.
    bool regularised = false;
    /// True when the rated entrants fall into groups that never met, directly or
    /// through others: each group is rated on a scale of its own, centred on its
    /// own mean, and ratings compare only within a group.
    bool separateGroups = false;
};

/// The maximum-likelihood ratings of the Bradley-Terry model over the table's
/// pairwise scores, a tie counting as half a win each way. The iteration starts
/// from `start` where it has a rating (ratings of a similar table save
/// iterations), elsewhere from equal strengths; either way it stops at the
/// same maximum, up to the iteration's tolerance.
Ratings BradleyTerry(const PairwiseTable& table, const std::vector<std::optional<double>>& start = {});

/// A 95% interval of one rating.
struct RatingInterval {
    double low = 0.0;
    double high = 0.0;
};

/// The encounters' scores as running totals: what the spread of the scores
/// around the fit needs, whatever the number of encounters. With T_a the
/// points of entrant `a` against everyone in one encounter and m_ab the rounds
/// `a` and `b` met in it, the sums over encounters of T_a T_c, T_a m_cd and
/// m_ab m_cd: order entrants^4 numbers, kept exact (in half points).
class ScoreSpread {
public:
    explicit ScoreSpread(int entrants);

    /// Counts one encounter's table, of the same size (asserted).
    void AddEncounter(const PairwiseTable& encounter);
    std::int64_t Encounters() const { return m_total; }
    /// Encounters in which `a` and `b` met.
    std::int64_t Encounters(int a, int b) const { return m_met[Pair(a, b)]; }
    double PointsProduct(int a, int c) const;
    double PointsTimesRounds(int a, int c, int d) const;
    double RoundsProduct(int a, int b, int c, int d) const;

private:
    std::size_t Pair(int a, int b) const;

    int m_entrants;
    std::int64_t m_total = 0;
    std::vector<std::int64_t> m_met;              ///< by pair
    std::vector<std::int64_t> m_pointsProducts;   ///< by entrant and entrant, in quarter points
    std::vector<std::int64_t> m_pointsRounds;     ///< by entrant and pair, in half points
    std::vector<std::int64_t> m_roundsProducts;   ///< by pair and pair
};

/// How much more (or less) each entrant's rating varies than independent
/// rounds would make it: the ratio of its robust variance (the sandwich of
/// the per-encounter score vectors, which holds whatever ties the rounds and
/// pairings of one encounter together) to the model's, with the usual
/// small-sample factor E / (E - free ratings) and one virtual encounter at
/// ratio 1, so that a tournament of identical encounters still gets an
/// interval wider than a point.
struct Dispersion {
    std::vector<double> scales;  ///< by entrant; 1 for the unrated
    int degreesOfFreedom = 0;    ///< encounters less the free ratings; below 1, no interval
};

Dispersion EstimateDispersion(const PairwiseTable& table, const ScoreSpread& spread, const Ratings& ratings);

/// 95% profile-likelihood intervals of each entrant's rating (as BradleyTerry
/// gives it, relative to its group's mean): the ratings at which twice the
/// drop of the largest log-likelihood reaches the entrant's dispersion scale
/// times the square of Student's t quantile with the dispersion's degrees of
/// freedom.
/// Computed from the table alone, so in time of order entrants^2 per step.
/// std::nullopt for an unrated entrant, and for all without degrees of freedom.
std::vector<std::optional<RatingInterval>> ProfileIntervals(const PairwiseTable& table, const Ratings& ratings,
                                                            const Dispersion& dispersion);

/// What the data say of an entrant that won every round it played (or lost
/// every one): no finite rating fits, but ratings below (above) `elo` are
/// ruled out at 95%, since under them the chance of such a record against
/// the opponent met in the fewest encounters is at most 5%.
struct RatingBound {
    double elo = 0.0;
    bool upper = false;  ///< false: a lower bound (no round lost); true: an upper bound (no round won)
    int encounters = 0;  ///< the fewest encounters against one opponent, which the bound rests on
    int rounds = 0;      ///< rounds the entrant played against others, all won (lost)
};

/// The bound of `entrant` when its record is perfect and it met every other
/// rated entrant; std::nullopt otherwise.
std::optional<RatingBound> PerfectRecordBound(const PairwiseTable& table, const ScoreSpread& spread, int entrant);

/// The two-sided 97.5% quantile of Student's t with `degreesOfFreedom` (at least 1):
/// exact for 1 and 2, a Cornish-Fisher expansion above (within 4e-3 at 3, 3e-4 from 5 on).
double StudentQuantile975(int degreesOfFreedom);

}  // namespace Arena
