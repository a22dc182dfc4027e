/*
 * Runs the arithmetic of a sequential test between two entrants. ParseSprt turns words into
 * checked options, and the ranges it enforces keep the logarithms in Bounds and the search in
 * ClosestWithMean well defined. Scores collect in a Pentanomial; LogLikelihoodRatio fits one
 * distribution per hypothesis to its counts, and Decide compares the ratio with the bounds.
 * DecisionName and SprtVerdict put the outcome into words.
 */
#include "Tournament/Sprt.h"

#include <cmath>
#include <cstdlib>

#include <Marten/Assert.h>

namespace Arena {

namespace {

constexpr double kEmptyCount = 1e-3;
constexpr int kBisections = 200;

/// The maximum-likelihood distribution on the pair scores 0, 1/4, ..., 1 (per
/// round) with mean `mean`, given observed frequencies: p_i = f_i / (1 + x (a_i - mean))
/// where x solves sum f_i (a_i - mean) / (1 + x (a_i - mean)) = 0, a decreasing
/// function of x on the interval where every p_i stays positive.
std::array<double, 5> ClosestWithMean(const std::array<double, 5>& frequencies, double mean) {
    // At these ends the divisor 1 + x * offset reaches 0, for score 1 and score 0 respectively;
    // for mean 0.5 they are -2 and 2. The mean must lie strictly between 0 and 1, and the end
    // frequencies must be positive, or the sum may have no root in between.
    double low = -1.0 / (1.0 - mean);
    double high = 1.0 / mean;
    for (int step = 0; step < kBisections; ++step) {
        const double x = (low + high) / 2.0;
        double sum = 0.0;
        for (std::size_t i = 0; i < frequencies.size(); ++i) {
            const double offset = static_cast<double>(i) / 4.0 - mean;
            sum += frequencies[i] * offset / (1.0 + x * offset);
        }
        (sum > 0.0 ? low : high) = x;
    }
    const double x = (low + high) / 2.0;
    std::array<double, 5> closest{};
    for (std::size_t i = 0; i < frequencies.size(); ++i) {
        closest[i] = frequencies[i] / (1.0 + x * (static_cast<double>(i) / 4.0 - mean));
    }
    // No rescaling is needed: at the root the values already sum to 1, because the frequencies do
    // and the weighted offsets cancel.
    return closest;
}

std::optional<double> ParseNumber(const std::string& text) {
    // On an empty string strtod stops at its start, which is also its end, so without this check
    // "elo0=" would read as 0.
    if (text.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Refuses trailing text such as "5x", and also inf, nan and overflow.
    if (end != text.c_str() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<SprtOptions> ParseSprt(const std::vector<std::string>& words, std::string& error) {
    SprtOptions options;
    bool elo0 = false;
    bool elo1 = false;
    for (const std::string& word : words) {
        const std::size_t equals = word.find('=');
        const std::string key = word.substr(0, equals);
        const std::optional<double> value =
            equals == std::string::npos ? std::nullopt : ParseNumber(word.substr(equals + 1));
        if (!value) {
            error = "expected KEY=NUMBER, got '" + word + "'";
            return std::nullopt;
        }
        // The flags tell a given elo0=0 from the default 0. A key given twice keeps its last
        // value.
        if (key == "elo0") {
            options.elo0 = *value;
            elo0 = true;
        } else if (key == "elo1") {
            options.elo1 = *value;
            elo1 = true;
        } else if (key == "alpha") {
            options.alpha = *value;
        } else if (key == "beta") {
            options.beta = *value;
        } else {
            error = "unknown key '" + key + "' (elo0, elo1, alpha, beta)";
            return std::nullopt;
        }
    }
    if (!elo0 || !elo1) {
        error = "needs elo0=E0 and elo1=E1";
        return std::nullopt;
    }
    if (!(options.elo1 > options.elo0) || std::abs(options.elo0) > 1000.0 || std::abs(options.elo1) > 1000.0) {
        error = "needs elo0 < elo1, both within +-1000";
        return std::nullopt;
    }
    // Rates below one half put the lower bound under 0 and the upper above it, so a ratio of 0
    // continues the test.
    for (double rate : {options.alpha, options.beta}) {
        if (!(rate > 0.0 && rate < 0.5)) {
            error = "alpha and beta must be between 0 and 0.5";
            return std::nullopt;
        }
    }
    return options;
}

SprtBounds Bounds(const SprtOptions& options) {
    // With both rates 0.05 this gives ln(0.05 / 0.95) = -2.944 and ln(0.95 / 0.05) = +2.944.
    return {std::log(options.beta / (1.0 - options.alpha)), std::log((1.0 - options.beta) / options.alpha)};
}

SprtDecision Decide(double llr, const SprtBounds& bounds) {
    if (llr >= bounds.upper) {
        return SprtDecision::ACCEPT_H1;
    }
    if (llr <= bounds.lower) {
        return SprtDecision::ACCEPT_H0;
    }
    return SprtDecision::CONTINUE;
}

void Pentanomial::Add(double pairScore) {
    // Multiples of one half are exact in a double: 1.5 gives slot 3, while 1.25 gives 2.5 and
    // asserts.
    const double halves = pairScore * 2.0;
    MARTEN_ASSERT(halves >= 0.0 && halves <= 4.0 && halves == std::floor(halves));
    ++m_counts[static_cast<std::size_t>(halves)];
}

int Pentanomial::Encounters() const {
    int total = 0;
    for (int count : m_counts) {
        total += count;
    }
    return total;
}

double ScoreOfElo(double elo) {
    return 1.0 / (1.0 + std::pow(10.0, -elo / 400.0));
}

const char* DecisionName(SprtDecision decision) {
    switch (decision) {
        case SprtDecision::ACCEPT_H0:
            return "H0";
        case SprtDecision::ACCEPT_H1:
            return "H1";
        case SprtDecision::CONTINUE:
            break;
    }
    return "none";
}

std::string SprtVerdict(const SprtState& state) {
    // Comes first because a shard's decision stays CONTINUE and would otherwise read as
    // interrupted.
    if (state.shardOnly) {
        return "undecided: the merge of all shards decides";
    }
    if (state.decision != SprtDecision::CONTINUE) {
        return std::string(DecisionName(state.decision)) + " accepted";
    }
    return state.ranOut ? "inconclusive: encounters ran out" : "undecided: interrupted";
}

double LogLikelihoodRatio(const Pentanomial& results, const SprtOptions& options) {
    const int encounters = results.Encounters();
    if (encounters == 0) {
        return 0.0;
    }
    std::array<double, 5> frequencies{};
    double total = 0.0;
    for (std::size_t i = 0; i < frequencies.size(); ++i) {
        // A zero frequency would make both fitted values 0 and their logarithms infinite.
        frequencies[i] = results.Counts()[i] > 0 ? results.Counts()[i] : kEmptyCount;
        total += frequencies[i];
    }
    for (double& frequency : frequencies) {
        frequency /= total;
    }
    const std::array<double, 5> h0 = ClosestWithMean(frequencies, ScoreOfElo(options.elo0));
    const std::array<double, 5> h1 = ClosestWithMean(frequencies, ScoreOfElo(options.elo1));
    double perEncounter = 0.0;
    for (std::size_t i = 0; i < frequencies.size(); ++i) {
        perEncounter += frequencies[i] * (std::log(h1[i]) - std::log(h0[i]));
    }
    // Scales by the real count, not the padded total: three encounters with pair score 1 total
    // 3.004 above but weigh as 3.
    return perEncounter * encounters;
}

}  // namespace Arena
