#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Tournament/PairwiseTable.h"
#include "Tournament/Placing.h"
#include "Tournament/Ratings.h"
#include "Tournament/ResponseHistogram.h"
#include "Tournament/RoundRecord.h"
#include "Tournament/Sprt.h"

namespace Arena {

/// Everything one entrant did over the counted rounds.
struct EntrantTotals {
    std::string name;
    int encounters = 0;
    int rounds = 0;
    int wins = 0;
    int draws = 0;
    PlayCounts counts;
    ResponseHistogram responses;
};

/// Ratings and intervals at one moment.
struct RatedStandings {
    Ratings ratings;
    /// Two-sided 95% intervals; none for an entrant with a perfect record.
    std::vector<std::optional<RatingInterval>> intervals;
    /// One-sided bounds for the entrants that won (lost) every round they played.
    std::vector<std::optional<RatingBound>> bounds;
    Dispersion dispersion;
    bool shown = false;        ///< every entrant has played an encounter
    std::vector<int> ranking;  ///< entrants, best first
};

/// A rating as the console shows it, with its 95% interval: "+12 [-8, +31]"
/// (the interval is not symmetric, so no half-width). A perfect record has
/// no finite rating and shows its bound instead: "no loss, at least -46" or
/// "no win, at most +46".
std::string RatingText(double elo, const std::optional<RatingInterval>& interval,
                       const std::optional<RatingBound>& bound = std::nullopt);

/// Where the sequential test crossed a bound.
struct SprtCrossing {
    int encounters = 0;  ///< the schedule's first `encounters` encounters decided it
    double llr = 0.0;
};

/// The tournament's tables, fed round by round. An encounter counts only once
/// all its rounds are in, so a half-played one never skews the numbers, and
/// everything is kept as totals (counts, sums and histograms), so the same
/// rounds give the same standings whatever order they finished in, and the
/// memory does not grow with the encounters played.
class Standings {
public:
    /// How many completed encounters the report lists (the first ones in the schedule).
    static constexpr std::size_t kListedEncounters = 1000;
    /// Points kept of the test's LLR curve; a longer test keeps every second one, then every fourth...
    static constexpr std::size_t kLlrPoints = 1000;

    /// `names` of the entrants, `seats` rounds per encounter, the test when one
    /// runs, `scheduled` encounters in the schedule (the test's encounters ran
    /// out when all of them are in).
    Standings(std::vector<std::string> names, int seats, std::optional<SprtOptions> sprt, int scheduled);

    /// For a shard of a tournament: the test's LLR is kept but nothing is
    /// decided. Called before the first round.
    void LeaveTheDecisionToTheMerge();

    /// Adds a finished round; returns true when it completed its encounter. A
    /// round already added is ignored. Asserts a round shaped for this tournament.
    bool AddRound(const RoundRecord& round);

    int CompletedEncounters() const { return m_completedCount; }
    bool IsComplete(int encounter) const;
    /// The seating of each of the first kListedEncounters completed encounters, by encounter.
    const std::map<int, std::vector<int>>& ListedEncounters() const { return m_listed; }

    const std::vector<EntrantTotals>& Totals() const { return m_totals; }
    const PairwiseTable& Pairwise() const { return m_pairwise; }
    /// The test's state, std::nullopt when none runs. The test takes the
    /// encounters in the schedule's order: each completed encounter waits
    /// until every one before it is in, and the first prefix of the schedule
    /// whose LLR reaches a bound decides. So the decision, where it was taken
    /// and the LLR there depend only on the rounds, never on the order they
    /// finished in; encounters completed after it count in the ratings only.
    std::optional<SprtState> Sprt() const;
    /// Where the test decided; std::nullopt while undecided and for a shard.
    const std::optional<SprtCrossing>& Crossing() const { return m_crossing; }
    /// Encounters the test has taken: the schedule's longest completed prefix,
    /// up to where it decided.
    int TestedEncounters() const { return m_pentanomial.Encounters(); }
    /// The schedule's longest completed prefix: encounters 0 to TestedPrefix() - 1
    /// are all complete (the test has taken them, up to where it decided).
    int TestedPrefix() const { return m_prefix; }
    /// The LLR curve: (encounters taken, LLR) at most kLlrPoints of them, evenly
    /// spaced, the last one where the test stands. Empty for a shard.
    std::vector<std::pair<int, double>> LlrHistory() const;

    RatedStandings Rate() const;

    /// The standings table: rank, name, rating [interval] (RatingText), score, rounds, wins,
    /// draws, deaths (own bomb), kills, blocks, invalid, no action, p50/p99 ms.
    std::string FormatStandings(const RatedStandings& rated) const;
    /// With two entrants, the first's lead over the second and its interval:
    /// "a - b: +24 Elo [-16, +62] (95% interval)", or for a perfect record the
    /// bound and what it rests on; empty otherwise or before both have played.
    std::string FormatDifference(const RatedStandings& rated) const;
    /// Each row's score against each column, with the rounds they met.
    std::string FormatPairwise(const RatedStandings& rated) const;
    /// The content of standings.json; `scheduled` is how many encounters the
    /// tournament (or shard) was to play, so a reader sees whether it is complete.
    nlohmann::ordered_json ToJson(const RatedStandings& rated, int scheduled) const;

private:
    void Commit(int encounter, const std::map<int, RoundRecord>& rounds);
    /// Feeds the test the encounters of the schedule's completed prefix.
    void AdvanceTest();
    void Test(double pairScore);

    std::vector<std::string> m_names;
    int m_seats;
    std::optional<SprtOptions> m_sprt;
    int m_scheduled;
    std::map<int, std::map<int, RoundRecord>> m_pending;
    std::vector<bool> m_completed;  ///< by encounter
    int m_completedCount = 0;
    std::map<int, std::vector<int>> m_listed;
    std::vector<EntrantTotals> m_totals;
    PairwiseTable m_pairwise;
    ScoreSpread m_spread;

    int m_prefix = 0;                ///< encounters 0 to m_prefix - 1 are complete and have been tested
    std::map<int, double> m_waiting;  ///< two entrants: entrant 0's points in completed encounters beyond the prefix
    Pentanomial m_pentanomial;        ///< the tested encounters' points, counted
    SprtDecision m_decision = SprtDecision::CONTINUE;
    std::optional<SprtCrossing> m_crossing;
    std::vector<std::pair<int, double>> m_llrPoints;
    int m_llrStride = 1;
    bool m_shardOnly = false;
};

}  // namespace Arena
