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

/// Bootstrap intervals: `samples` resamples of whole encounters (each table one
/// encounter's rounds) with replacement, rated each, and the 2.5% and 97.5%
/// percentiles of each entrant's rating. The same arguments give the same
/// intervals. std::nullopt for an entrant rated in no resample; an empty list
/// when there are no encounters.
std::vector<std::optional<RatingInterval>> BootstrapIntervals(const std::vector<PairwiseTable>& encounters, int samples,
                                                              std::uint64_t seed);

}  // namespace Arena
