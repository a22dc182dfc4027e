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
    std::vector<double> responseMs;
};

/// Ratings and intervals at one moment.
struct RatedStandings {
    Ratings ratings;
    std::vector<std::optional<RatingInterval>> intervals;
    bool shown = false;        ///< every entrant has played an encounter
    std::vector<int> ranking;  ///< entrants, best first
};

/// A rating as the console shows it, with its 95% interval: "+12 [-8, +31]"
/// (the interval is not symmetric, so no half-width). For an entrant that won
/// every round it played (scoreShare 1) "above +X", and for one that lost them
/// all (scoreShare 0) "below -X": such a record has no finite rating, and X is
/// what one virtual draw per pair gives, a bound the true rating lies beyond.
std::string RatingText(double elo, const std::optional<RatingInterval>& interval, double scoreShare);

/// The tournament's tables, fed round by round. An encounter counts only once
/// all its rounds are in, so a half-played one never skews the numbers, and
/// everything is computed in encounter order, so the same rounds give the same
/// standings whatever order they finished in.
class Standings {
public:
    /// Bootstrap resamples behind each interval.
    static constexpr int kBootstrapSamples = 1000;

    /// `names` of the entrants, `seats` rounds per encounter, the test when one runs;
    /// `seed` seeds the bootstrap.
    Standings(std::vector<std::string> names, int seats, std::optional<SprtOptions> sprt, std::uint64_t seed);

    /// For a shard of a tournament: the test's LLR is kept but nothing is decided.
    void LeaveTheDecisionToTheMerge() { m_shardOnly = true; }

    /// Adds a finished round; returns true when it completed its encounter. A
    /// round already added is ignored. Asserts a round shaped for this tournament.
    bool AddRound(const RoundRecord& round);

    int CompletedEncounters() const { return static_cast<int>(m_completed.size()); }
    bool IsComplete(int encounter) const { return m_completed.contains(encounter); }
    /// The indices of the completed encounters, in order.
    std::vector<int> CompletedEncounterIndices() const;
    /// The rounds of every completed encounter, in encounter and round order.
    std::vector<RoundRecord> CompletedRounds() const;

    const std::vector<EntrantTotals>& Totals() const { return m_totals; }
    const PairwiseTable& Pairwise() const { return m_pairwise; }
    /// The test's state, std::nullopt when none runs: the LLR over every
    /// completed encounter, and the decision taken at the first encounter, in
    /// the order they were completed, that brought the LLR to a bound. A
    /// sequential test stops there; encounters that were still playing count
    /// in the LLR but cannot undo the decision. So the decision alone depends
    /// on the order encounters came in.
    std::optional<SprtState> Sprt() const;
    /// The log-likelihood ratio after each completed encounter, in encounter order.
    std::vector<double> LlrHistory() const;

    RatedStandings Rate() const;

    /// The standings table: rank, name, rating [interval] (RatingText), score, rounds, wins,
    /// draws, deaths (own bomb), kills, blocks, invalid, no action, p50/p99 ms.
    std::string FormatStandings(const RatedStandings& rated) const;
    /// With two entrants, the first's lead over the second and its interval:
    /// "a - b: +24 Elo [-16, +62]"; empty otherwise or before both have played.
    std::string FormatDifference(const RatedStandings& rated) const;
    /// Each row's score against each column, with the rounds they met.
    std::string FormatPairwise(const RatedStandings& rated) const;
    /// The content of standings.json; `scheduled` is how many encounters the
    /// tournament (or shard) was to play, so a reader sees whether it is complete.
    nlohmann::ordered_json ToJson(const RatedStandings& rated, int scheduled) const;

private:
    void Commit(int encounter, const std::map<int, RoundRecord>& rounds);

    std::vector<std::string> m_names;
    int m_seats;
    std::optional<SprtOptions> m_sprt;
    std::uint64_t m_seed;
    std::map<int, std::map<int, RoundRecord>> m_pending;
    std::map<int, std::vector<RoundRecord>> m_completed;
    std::map<int, PairwiseTable> m_encounterTables;
    std::map<int, double> m_pairScores;  ///< two entrants: entrant 0's points per encounter
    Pentanomial m_pentanomial;           ///< the same points, counted
    SprtDecision m_decision = SprtDecision::CONTINUE;
    bool m_shardOnly = false;
    std::vector<EntrantTotals> m_totals;
    PairwiseTable m_pairwise;
};

}  // namespace Arena
