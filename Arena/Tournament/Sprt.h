#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace Arena {

/// The sequential test of two entrants: H0 "the first is stronger by elo0"
/// against H1 "by elo1", with error rates alpha and beta.
struct SprtOptions {
    double elo0 = 0.0;
    double elo1 = 0.0;
    double alpha = 0.05;
    double beta = 0.05;
};

/// Parses the words after --sprt ("elo0=0", "elo1=20", "alpha=0.05", "beta=0.05";
/// elo0 and elo1 required, elo1 > elo0, alpha and beta strictly between 0 and 0.5).
/// std::nullopt and a reason in `error` on bad input.
std::optional<SprtOptions> ParseSprt(const std::vector<std::string>& words, std::string& error);

/// The log-likelihood ratios at which the test stops.
struct SprtBounds {
    double lower = 0.0;  ///< ln(beta / (1 - alpha)): at or below, H0 is accepted
    double upper = 0.0;  ///< ln((1 - beta) / alpha): at or above, H1 is accepted
};

SprtBounds Bounds(const SprtOptions& options);

enum class SprtDecision { CONTINUE, ACCEPT_H0, ACCEPT_H1 };

SprtDecision Decide(double llr, const SprtBounds& bounds);

/// "H0", "H1" or "none", as standings.json names a decision.
const char* DecisionName(SprtDecision decision);

/// How often the first entrant scored 0, 1/2, 1, 3/2 and 2 over an encounter's
/// pair of rounds.
class Pentanomial {
public:
    /// Counts one encounter; `pairScore` is 0 to 2 in steps of one half (asserted).
    void Add(double pairScore);
    const std::array<int, 5>& Counts() const { return m_counts; }
    int Encounters() const;

private:
    std::array<int, 5> m_counts{};
};

/// The generalised log-likelihood ratio of H1 against H0 over the pentanomial
/// frequencies: for each hypothesis the distribution closest to the observed one
/// whose mean score is the logistic score of its Elo difference. Empty counts
/// are taken as 0.001 so that early lopsided results stay finite. 0 before the
/// first encounter.
double LogLikelihoodRatio(const Pentanomial& results, const SprtOptions& options);

/// The expected score per round of an Elo difference: 1 / (1 + 10^(-elo / 400)).
double ScoreOfElo(double elo);

/// The state of the sequential test after the counted encounters.
struct SprtState {
    SprtOptions options;
    double llr = 0.0;
    SprtBounds bounds;
    SprtDecision decision = SprtDecision::CONTINUE;
    int encounters = 0;  ///< encounters the test has taken
    /// Every scheduled encounter has been taken without a decision: the
    /// test is inconclusive, not merely interrupted.
    bool ranOut = false;
    /// A shard's own test: it never decides, since its encounters are a sample
    /// of the tournament's taken out of order; only the merge does.
    bool shardOnly = false;
};

/// The verdict in words: "H1 accepted", "H0 accepted", "inconclusive:
/// encounters ran out" (every scheduled encounter taken), "undecided:
/// interrupted" (not all of them played) or, for a shard, "undecided: the
/// merge of all shards decides".
std::string SprtVerdict(const SprtState& state);

}  // namespace Arena
