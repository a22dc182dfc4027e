/*
 * Turns round records into running totals, ratings and reports. AddRound holds rounds back until
 * an encounter has one for each seat; Commit then folds the whole encounter into the totals, the
 * pairwise table and the spread, so a partial encounter never reaches a result. A sequential test
 * takes scores in schedule order whatever order encounters finish in: m_prefix is the next index
 * to test and m_waiting holds scores that came early. Rate derives ratings and a ranking from the
 * totals, and the Format methods and ToJson combine its result with those totals, so no round
 * should be added in between.
 */
#include "Tournament/Standings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include <Marten/Assert.h>

#include "Record/Results.h"

namespace Arena {

namespace {

std::string Fixed(double value, int decimals, bool sign = false) {
    char text[64];
    std::snprintf(text, sizeof text, sign ? "%+.*f" : "%.*f", decimals, value);
    // A small negative value rounds to "-0": a zero has no sign of its own.
    if (std::strtod(text, nullptr) == 0.0) {
        std::snprintf(text, sizeof text, sign ? "%+.*f" : "%.*f", decimals, 0.0);
    }
    return text;
}

std::string Milliseconds(const std::optional<double>& value) {
    // Two decimals below 10 ms and one from there on, as in "9.87" and "12.3"; a dash stands for
    // no value.
    return value ? Fixed(*value, *value < 10.0 ? 2 : 1) : "-";
}

/// Lays out rows under titles: the first `leftColumns` columns left-aligned, the rest right-aligned.
std::string Table(const std::vector<std::string>& titles, const std::vector<std::vector<std::string>>& rows,
                  std::size_t leftColumns) {
    // Widths count bytes, not displayed characters. Each row needs a cell for every title, since
    // cells are indexed without a check.
    std::vector<std::size_t> widths(titles.size());
    for (std::size_t column = 0; column < titles.size(); ++column) {
        widths[column] = titles[column].size();
        for (const auto& row : rows) {
            widths[column] = std::max(widths[column], row[column].size());
        }
    }
    const auto line = [&](const std::vector<std::string>& cells) {
        std::string text;
        for (std::size_t column = 0; column < cells.size(); ++column) {
            const std::string padding(widths[column] - cells[column].size(), ' ');
            text += column < leftColumns ? cells[column] + padding : padding + cells[column];
            text += column + 1 < cells.size() ? "  " : "";
        }
        // Left-aligned last columns and empty cells would otherwise leave trailing spaces.
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        return text + "\n";
    };
    std::string text = line(titles);
    for (const auto& row : rows) {
        text += line(row);
    }
    return text;
}

// Points per pairing, from 0 to 1 for the entrant. It is 0 without pairings too, so callers that
// must tell the two apart check TotalPairings or the encounter counts themselves.
double ScoreShare(const PairwiseTable& table, int entrant) {
    const int pairings = table.TotalPairings(entrant);
    return pairings == 0 ? 0.0 : table.TotalPoints(entrant) / pairings;
}

}  // namespace

std::string RatingText(double elo, const std::optional<RatingInterval>& interval,
                       const std::optional<RatingBound>& bound) {
    // A bound replaces the number altogether. Without one the text looks like "+35 [+10, +60]", or
    // just "+35" when there is no interval.
    if (bound) {
        return bound->upper ? "no win, at most " + Fixed(bound->elo, 0, true)
                            : "no loss, at least " + Fixed(bound->elo, 0, true);
    }
    std::string text = Fixed(elo, 0, true);
    if (interval) {
        text += " [" + Fixed(interval->low, 0, true) + ", " + Fixed(interval->high, 0, true) + "]";
    }
    return text;
}

// The tables take their size from m_names because `names` has been moved from by then; this needs
// m_names to be declared ahead of them.
Standings::Standings(std::vector<std::string> names, int seats, std::optional<SprtOptions> sprt, int scheduled)
    : m_names(std::move(names)),
      m_seats(seats),
      m_sprt(sprt),
      m_scheduled(scheduled),
      m_pairwise(static_cast<int>(m_names.size())),
      m_spread(static_cast<int>(m_names.size())) {
    // The test scores the two rounds of an encounter as one pair, so it works only with two
    // entrants in two seats.
    MARTEN_ASSERT(!m_sprt || (m_names.size() == 2 && seats == 2));
    MARTEN_ASSERT(scheduled >= 0);
    // Filled in entrant order, so that an entrant index is also its index in m_totals.
    for (const std::string& name : m_names) {
        EntrantTotals totals;
        totals.name = name;
        m_totals.push_back(std::move(totals));
    }
}

void Standings::LeaveTheDecisionToTheMerge() {
    // Commit treats scores differently in shard mode, so the mode has to be chosen before the
    // first round arrives, even one that completes nothing.
    MARTEN_ASSERT(m_completedCount == 0 && m_pending.empty());
    m_shardOnly = true;
}

bool Standings::IsComplete(int encounter) const {
    // The sign is checked before the cast, as a negative index would turn into a huge one. An
    // index past the end has simply not been completed yet.
    return encounter >= 0 && static_cast<std::size_t>(encounter) < m_completed.size() &&
           m_completed[static_cast<std::size_t>(encounter)];
}

// Rounds may come in any order and from interleaved encounters. The result is true only for the
// round that completes its encounter, so with three seats the first two distinct rounds return
// false and the third returns true.
bool Standings::AddRound(const RoundRecord& round) {
    MARTEN_ASSERT(static_cast<int>(round.players.size()) == m_seats && round.round >= 0 && round.round < m_seats &&
                  round.encounter >= 0);
    // A round of an encounter already counted is ignored, so reading the same records twice does
    // not change the totals.
    if (IsComplete(round.encounter)) {
        return false;
    }
    std::map<int, RoundRecord>& rounds = m_pending[round.encounter];
    // emplace keeps the first record of a round number and drops a repeat. Since the numbers are
    // distinct and lie in 0 to m_seats - 1, reaching m_seats entries means that none is missing.
    rounds.emplace(round.round, round);
    if (static_cast<int>(rounds.size()) < m_seats) {
        return false;
    }
    // Commit must run before the erase, because `rounds` refers to the entry inside m_pending.
    Commit(round.encounter, rounds);
    m_pending.erase(round.encounter);
    return true;
}

void Standings::Commit(int encounter, const std::map<int, RoundRecord>& rounds) {
    // The encounter gets a table of its own first: the spread is fed encounter by encounter, and
    // the test needs the points of this encounter alone.
    PairwiseTable table(static_cast<int>(m_names.size()));
    for (const auto& [index, round] : rounds) {
        table.AddRound(round.Seating(), round.Placings());
        for (const PlayerRound& player : round.players) {
            MARTEN_ASSERT(player.entrant >= 0 && player.entrant < static_cast<int>(m_names.size()));
            EntrantTotals& totals = m_totals[static_cast<std::size_t>(player.entrant)];
            // Counted on round 0 only, so three rounds add 3 to the rounds but 1 to the
            // encounters.
            totals.encounters += index == 0 ? 1 : 0;
            ++totals.rounds;
            totals.wins += player.won ? 1 : 0;
            totals.draws += player.drew ? 1 : 0;
            totals.counts += player.counts;
            for (double sample : player.responseMs) {
                totals.responses.Add(sample);
            }
        }
    }
    m_pairwise.Add(table);
    m_spread.AddEncounter(table);
    // Doubling keeps repeated growth cheap: with 4 slots, encounter 4 grows the vector to 8, while
    // encounter 100 takes it straight to 101. The size therefore says nothing about how many are
    // done, which is why m_completedCount is kept apart.
    if (static_cast<std::size_t>(encounter) >= m_completed.size()) {
        m_completed.resize(std::max(static_cast<std::size_t>(encounter) + 1, m_completed.size() * 2), false);
    }
    m_completed[static_cast<std::size_t>(encounter)] = true;
    ++m_completedCount;
    // Keeps the seatings of the kListedEncounters lowest indices completed so far, whatever order
    // they finish in: a lower index pushes out the highest one held. This bounds the memory in
    // long tournaments.
    if (m_listed.size() < kListedEncounters || encounter < m_listed.rbegin()->first) {
        m_listed.emplace(encounter, rounds.begin()->second.Seating());
        if (m_listed.size() > kListedEncounters) {
            m_listed.erase(std::prev(m_listed.end()));
        }
    }
    if (!m_sprt) {
        return;
    }
    if (m_shardOnly) {
        // A shard's encounters are not a prefix of the schedule, and it decides nothing.
        m_pentanomial.Add(table.Points(0, 1));
        return;
    }
    // After a decision no score is stored any more, but AdvanceTest still runs so that m_prefix
    // keeps up with the completed encounters. It relies on the completion mark set above.
    if (m_decision == SprtDecision::CONTINUE) {
        m_waiting.emplace(encounter, table.Points(0, 1));
    }
    AdvanceTest();
}

// Tests the scores of the unbroken run of completed encounters from m_prefix on. If encounters
// finish in the order 1, 2, 0, the first two wait and the third call tests 0, 1 and 2 in turn, so
// the decision is the same as if they had finished in order.
void Standings::AdvanceTest() {
    while (IsComplete(m_prefix)) {
        const auto waiting = m_waiting.find(m_prefix);
        if (waiting != m_waiting.end()) {
            // The decision can fall in the middle of a run; the scores after it are dropped
            // untested, which keeps the counts as they were at the crossing.
            if (m_decision == SprtDecision::CONTINUE) {
                Test(waiting->second);
            }
            m_waiting.erase(waiting);
        }
        ++m_prefix;
    }
    if (m_decision != SprtDecision::CONTINUE) {
        // Scores beyond a gap can no longer matter once the test is decided.
        m_waiting.clear();
    }
}

void Standings::Test(double pairScore) {
    m_pentanomial.Add(pairScore);
    // Computed afresh from all counts, since each new score shifts the frequencies and with them
    // both fitted distributions.
    const double llr = LogLikelihoodRatio(m_pentanomial, *m_sprt);
    const int tested = m_pentanomial.Encounters();
    // Points at multiples of the stride; when they fill up, every second goes and the stride doubles.
    if (m_llrPoints.size() == kLlrPoints) {
        std::size_t kept = 0;
        // Point 0 lies at one stride and point 1 at two, so the odd positions are the multiples of
        // the doubled stride. With room for four, points at 1, 2, 3, 4 become 2, 4 and the stride
        // 2.
        for (std::size_t point = 1; point < m_llrPoints.size(); point += 2) {
            m_llrPoints[kept++] = m_llrPoints[point];
        }
        m_llrPoints.resize(kept);
        m_llrStride *= 2;
    }
    if (!m_llrPoints.empty() && m_llrPoints.back().first % m_llrStride != 0) {
        // The last point is always the newest test and gives way to the next one unless it lies on
        // the stride. With stride 2, 2, 4, 5 becomes 2, 4, 6. This has to follow the thinning,
        // which may have just doubled the stride.
        m_llrPoints.pop_back();
    }
    m_llrPoints.emplace_back(tested, llr);
    m_decision = Decide(llr, Bounds(*m_sprt));
    if (m_decision != SprtDecision::CONTINUE) {
        // Set once, as AdvanceTest calls Test only while the decision is CONTINUE.
        m_crossing = SprtCrossing{tested, llr};
    }
}

std::optional<SprtState> Standings::Sprt() const {
    if (!m_sprt) {
        return std::nullopt;
    }
    SprtState state;
    state.options = *m_sprt;
    state.llr = LogLikelihoodRatio(m_pentanomial, *m_sprt);
    state.bounds = Bounds(*m_sprt);
    state.decision = m_decision;
    state.encounters = m_pentanomial.Encounters();
    // state.encounters counts tested scores only, so a gap in the schedule keeps this false even
    // when later encounters are complete.
    state.ranOut = !m_shardOnly && m_decision == SprtDecision::CONTINUE && state.encounters >= m_scheduled;
    state.shardOnly = m_shardOnly;
    return state;
}

std::vector<std::pair<int, double>> Standings::LlrHistory() const {
    // The final pair is the newest test, even when it lies off the stride of the others.
    return m_llrPoints;
}

RatedStandings Standings::Rate() const {
    RatedStandings rated;
    rated.ratings = BradleyTerry(m_pairwise);
    // One entrant without a completed encounter withholds the ratings of all.
    rated.shown = std::all_of(m_totals.begin(), m_totals.end(),
                              [](const EntrantTotals& totals) { return totals.encounters > 0; });
    // Sized even when ratings are withheld, so that readers can index both by entrant.
    rated.intervals.assign(m_names.size(), std::nullopt);
    rated.bounds.assign(m_names.size(), std::nullopt);
    if (rated.shown) {
        // The order matters: the dispersion is estimated from the ratings, and the intervals need
        // both.
        rated.dispersion = EstimateDispersion(m_pairwise, m_spread, rated.ratings);
        rated.intervals = ProfileIntervals(m_pairwise, rated.ratings, rated.dispersion);
        for (std::size_t entrant = 0; entrant < m_names.size(); ++entrant) {
            rated.bounds[entrant] = PerfectRecordBound(m_pairwise, m_spread, static_cast<int>(entrant));
            const double share = ScoreShare(m_pairwise, static_cast<int>(entrant));
            // Exact comparison works here, since 0 / n is exactly 0 and n / n exactly 1.
            if (share == 0.0 || share == 1.0) {
                // Such a record has no finite rating: an interval around the
                // regularised one would say more than the data do.
                rated.intervals[entrant] = std::nullopt;
            }
        }
    }
    rated.ranking.resize(m_names.size());
    std::iota(rated.ranking.begin(), rated.ranking.end(), 0);
    const auto key = [&](int entrant) {
        const std::optional<double>& elo = rated.ratings.elo[static_cast<std::size_t>(entrant)];
        // While ratings are withheld, the score share orders the table instead.
        return rated.shown && elo ? *elo : ScoreShare(m_pairwise, entrant);
    };
    // The stable sort leaves equal entrants in index order, so ties come out the same on each run.
    std::stable_sort(rated.ranking.begin(), rated.ranking.end(), [&](int a, int b) { return key(a) > key(b); });
    return rated;
}

std::string Standings::FormatStandings(const RatedStandings& rated) const {
    const std::vector<std::string> titles = {"rank",   "name",   "rating",  "score",   "rounds",
                                             "wins",   "draws",  "deaths",  "kills",   "blocks",
                                             "invalid", "blocked", "no action", "p50 ms", "p99 ms"};
    std::vector<std::vector<std::string>> rows;
    for (std::size_t place = 0; place < rated.ranking.size(); ++place) {
        const int entrant = rated.ranking[place];
        const EntrantTotals& totals = m_totals[static_cast<std::size_t>(entrant)];
        std::string rating = "-";
        const std::optional<double>& elo = rated.ratings.elo[static_cast<std::size_t>(entrant)];
        if (rated.shown && elo) {
            rating = RatingText(*elo, rated.intervals[static_cast<std::size_t>(entrant)],
                                rated.bounds[static_cast<std::size_t>(entrant)]);
        }
        // Tells an entrant that scored nothing, "0.0%", from one with no pairings, "-".
        const int pairings = m_pairwise.TotalPairings(entrant);
        // The cells must follow the order of the titles above. The deaths cell puts those by the
        // entrant's own bomb in brackets, as in "3 (1)".
        rows.push_back(
            {std::to_string(place + 1), totals.name, rating,
             pairings == 0 ? "-" : Fixed(100.0 * ScoreShare(m_pairwise, entrant), 1) + "%",
             std::to_string(totals.rounds), std::to_string(totals.wins), std::to_string(totals.draws),
             std::to_string(totals.counts.deaths) + " (" + std::to_string(totals.counts.deathsByOwnBomb) + ")",
             std::to_string(totals.counts.kills), std::to_string(totals.counts.blocksDestroyed),
             std::to_string(totals.counts.invalidActions), std::to_string(totals.counts.blockedMoves),
             std::to_string(totals.counts.ticksWithoutAction),
             Milliseconds(totals.responses.Percentile(0.5)), Milliseconds(totals.responses.Percentile(0.99))});
    }
    return Table(titles, rows, 2);
}

std::string Standings::FormatDifference(const RatedStandings& rated) const {
    // There is a difference to report only between exactly two entrants that both have a rating;
    // otherwise the text is empty.
    if (m_names.size() != 2 || !rated.shown || !rated.ratings.elo[0] || !rated.ratings.elo[1]) {
        return "";
    }
    const std::string pair = m_names[0] + " - " + m_names[1] + ": ";
    // Ratings have mean 0: the difference is twice the first's rating, and so are its interval and bound.
    if (const std::optional<RatingBound>& bound = rated.bounds[0]) {
        // A bound of +150 on the first entrant's own rating is thus reported as +300 between the
        // two.
        return pair + "no round " + (bound->upper ? "won" : "lost") + " in " + std::to_string(bound->encounters) +
               " encounters (" + std::to_string(bound->rounds) + " rounds); the data rule out " +
               (bound->upper ? "above " : "below ") + Fixed(2.0 * bound->elo, 0, true) + " Elo at 95%";
    }
    std::optional<RatingInterval> interval = rated.intervals[0];
    if (interval) {
        // Ratings of +17 and -17 with the interval [+5, +29] give "+34 [+10, +58] Elo (95%
        // interval)".
        interval = RatingInterval{2.0 * interval->low, 2.0 * interval->high};
    }
    return pair + RatingText(*rated.ratings.elo[0] - *rated.ratings.elo[1], interval) + " Elo" +
           (interval ? " (95% interval)" : "");
}

std::string Standings::FormatPairwise(const RatedStandings& rated) const {
    std::vector<std::string> titles = {"score of row vs column"};
    for (int entrant : rated.ranking) {
        titles.push_back(m_names[static_cast<std::size_t>(entrant)]);
    }
    std::vector<std::vector<std::string>> rows;
    for (int row : rated.ranking) {
        std::vector<std::string> cells = {m_names[static_cast<std::size_t>(row)]};
        for (int column : rated.ranking) {
            // Zero rounds must be caught before the division below. Otherwise 7.5 points from 12
            // rounds show as "62.5% (12)".
            const int rounds = m_pairwise.Rounds(row, column);
            cells.push_back(row == column || rounds == 0 ? "-"
                                                         : Fixed(100.0 * m_pairwise.Points(row, column) / rounds, 1) +
                                                               "% (" + std::to_string(rounds) + ")");
        }
        rows.push_back(std::move(cells));
    }
    return Table(titles, rows, 1);
}

nlohmann::ordered_json Standings::ToJson(const RatedStandings& rated, int scheduled) const {
    nlohmann::ordered_json json;
    json["encounters"] = CompletedEncounters();
    json["scheduled"] = scheduled;
    // Judged by the `scheduled` argument, whereas the test's ranOut goes by the count given to the
    // constructor.
    json["complete"] = CompletedEncounters() >= scheduled;
    json["ratingsShown"] = rated.shown;
    json["regularised"] = rated.ratings.regularised;
    json["separateGroups"] = rated.ratings.separateGroups;
    nlohmann::ordered_json entrants = nlohmann::ordered_json::array();
    for (std::size_t place = 0; place < rated.ranking.size(); ++place) {
        const int entrant = rated.ranking[place];
        const EntrantTotals& totals = m_totals[static_cast<std::size_t>(entrant)];
        const std::optional<double>& elo = rated.ratings.elo[static_cast<std::size_t>(entrant)];
        // These point into `rated` and stay null when there is nothing to show, so the fields
        // below need to test only the pointer.
        const RatingInterval* interval = nullptr;
        const RatingBound* bound = nullptr;
        if (rated.shown && rated.intervals[static_cast<std::size_t>(entrant)]) {
            interval = &*rated.intervals[static_cast<std::size_t>(entrant)];
        }
        if (rated.shown && rated.bounds[static_cast<std::size_t>(entrant)]) {
            bound = &*rated.bounds[static_cast<std::size_t>(entrant)];
        }
        const std::optional<double> p50 = totals.responses.Percentile(0.5);
        const std::optional<double> p99 = totals.responses.Percentile(0.99);
        const auto number = [](const std::optional<double>& value) {
            return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
        };
        nlohmann::ordered_json row;
        row["rank"] = place + 1;
        // The entrant index, unlike the rank, is what the rows and columns of the pairwise
        // matrices follow.
        row["entrant"] = entrant;
        row["name"] = totals.name;
        // A perfect record has no finite rating: only the side its bound rules out.
        row["elo"] = rated.shown && bound == nullptr ? number(elo) : nullptr;
        // At most one side is filled from a bound: "no loss" gives eloLow and leaves eloHigh null,
        // and "no win" does the reverse.
        row["eloLow"] = interval != nullptr                   ? nlohmann::ordered_json(interval->low)
                        : bound != nullptr && !bound->upper ? nlohmann::ordered_json(bound->elo)
                                                            : nullptr;
        row["eloHigh"] = interval != nullptr                 ? nlohmann::ordered_json(interval->high)
                         : bound != nullptr && bound->upper ? nlohmann::ordered_json(bound->elo)
                                                            : nullptr;
        // An interval exists only when ratings are shown, and so only after Rate has estimated the
        // dispersion; this makes the index valid.
        row["dispersion"] = interval != nullptr
                                ? nlohmann::ordered_json(rated.dispersion.scales[static_cast<std::size_t>(entrant)])
                                : nullptr;
        row["record"] = bound == nullptr ? nullptr : nlohmann::ordered_json(bound->upper ? "no win" : "no loss");
        row["score"] = ScoreShare(m_pairwise, entrant);
        row["encounters"] = totals.encounters;
        row["rounds"] = totals.rounds;
        row["wins"] = totals.wins;
        row["draws"] = totals.draws;
        // Merges the counts into this row as fields of its own rather than as a nested object; a
        // key already present would be overwritten.
        row.update(CountsToJson(totals.counts));
        row["p50Ms"] = number(p50);
        row["p99Ms"] = number(p99);
        entrants.push_back(std::move(row));
    }
    json["standings"] = std::move(entrants);
    nlohmann::ordered_json points = nlohmann::ordered_json::array();
    nlohmann::ordered_json rounds = nlohmann::ordered_json::array();
    // Both matrices run in entrant order, matching "names", and not in ranking order as
    // FormatPairwise does.
    for (int a = 0; a < m_pairwise.Entrants(); ++a) {
        nlohmann::ordered_json pointsRow = nlohmann::ordered_json::array();
        nlohmann::ordered_json roundsRow = nlohmann::ordered_json::array();
        for (int b = 0; b < m_pairwise.Entrants(); ++b) {
            pointsRow.push_back(m_pairwise.Points(a, b));
            roundsRow.push_back(m_pairwise.Rounds(a, b));
        }
        points.push_back(std::move(pointsRow));
        rounds.push_back(std::move(roundsRow));
    }
    json["pairwise"] = {{"names", m_names}, {"points", std::move(points)}, {"rounds", std::move(rounds)}};
    if (const std::optional<SprtState> sprt = Sprt()) {
        // "tested" can be lower than the top-level "encounters", which also counts those beyond a
        // gap or after the decision. "decidedAt" stays null until a bound is crossed.
        json["sprt"] = {{"elo0", sprt->options.elo0},
                        {"elo1", sprt->options.elo1},
                        {"alpha", sprt->options.alpha},
                        {"beta", sprt->options.beta},
                        {"llr", sprt->llr},
                        {"lower", sprt->bounds.lower},
                        {"upper", sprt->bounds.upper},
                        {"decision", DecisionName(sprt->decision)},
                        {"verdict", SprtVerdict(*sprt)},
                        {"tested", sprt->encounters},
                        {"decidedAt", m_crossing ? nlohmann::ordered_json({{"encounters", m_crossing->encounters},
                                                                           {"llr", m_crossing->llr}})
                                                 : nullptr}};
    } else {
        // The key is written even without a test, so readers can rely on its presence.
        json["sprt"] = nullptr;
    }
    return json;
}

}  // namespace Arena
