/*
 * Tallies a match and renders it as JSON or a text table. AddTick, AddTicksWithoutAction and
 * AddRoundEnd add into one PlayerResult per player, reached through Player, which turns a 1-based
 * id into a seat in m_players. ToJson and FormatTable read those totals without changing them and
 * derive win rates, intervals and response percentiles afresh on each call. Both divide by
 * m_roundsPlayed, which grows only in AddRoundEnd, so rates cover the rounds finished so far and
 * not the planned m_rounds.
 */
#include "Record/Results.h"

#include "Record/ReplayFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace Arena {

namespace {

// The standard normal quantile that leaves 2.5% in each tail, which makes the interval two-sided
// at 95%.
constexpr double kZ95 = 1.959963984540054;

std::string FormatMilliseconds(const std::optional<double>& value) {
    if (!value) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", *value);
    return text;
}

// Rounds to a whole percent, halves away from zero: 0.125 gives 12.5 and prints as 13%.
std::string FormatPercent(double fraction) {
    return std::to_string(static_cast<int>(std::lround(fraction * 100.0))) + "%";
}

nlohmann::json OptionalNumber(const std::optional<double>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

// For 5 wins in 10 rounds the centre is 0.5 and the half width about 0.263, so the interval runs
// from about 0.237 to 0.763. Unlike a plain p ± z·error, it keeps a width above zero at 0 or all
// successes.
Interval WilsonInterval95(int successes, int trials) {
    if (trials <= 0) {
        return {0.0, 1.0};
    }
    const double n = trials;
    const double p = static_cast<double>(successes) / n;
    const double z2 = kZ95 * kZ95;
    const double denominator = 1.0 + z2 / n;
    const double centre = (p + z2 / (2.0 * n)) / denominator;
    const double half = kZ95 * std::sqrt(p * (1.0 - p) / n + z2 / (4.0 * n * n)) / denominator;
    // With no successes, centre and half are equal in exact arithmetic, so rounding alone could
    // push the bound just below 0; the upper bound has the same case at 1.
    return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

// Takes the samples by value because nth_element reorders them; the caller's vector keeps its
// order.
std::optional<double> NearestRankPercentile(std::vector<double> samples, double fraction) {
    if (samples.empty()) {
        return std::nullopt;
    }
    // Ranks count from 1. Ten samples at 0.5 give rank 5 and index 4; at 0.99, ceil(9.9) gives
    // rank 10 and index 9, the largest.
    const double rank = std::ceil(std::clamp(fraction, 0.0, 1.0) * static_cast<double>(samples.size()));
    // A fraction of 0 gives rank 0, which must not reach the unsigned subtraction, where it would
    // wrap; it picks the smallest sample instead.
    const std::size_t index = std::min(rank < 1.0 ? 0 : static_cast<std::size_t>(rank) - 1, samples.size() - 1);
    // Only the one rank is needed: a long tournament's standings are shown again
    // and again over hundreds of thousands of samples.
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(index), samples.end());
    return samples[index];
}

// A new counter has to be added here, in operator- and in CountsToJson; the defaulted comparison
// picks it up by itself.
PlayCounts& PlayCounts::operator+=(const PlayCounts& other) {
    deaths += other.deaths;
    deathsByOwnBomb += other.deathsByOwnBomb;
    kills += other.kills;
    blocksDestroyed += other.blocksDestroyed;
    bombsLaid += other.bombsLaid;
    invalidActions += other.invalidActions;
    blockedMoves += other.blockedMoves;
    ticksWithoutAction += other.ticksWithoutAction;
    return *this;
}

PlayCounts PlayCounts::operator-(const PlayCounts& before) const {
    // The values are matched to fields by position, so they must follow the declaration order in
    // PlayCounts. All are int, and a swap would still compile.
    return {deaths - before.deaths,
            deathsByOwnBomb - before.deathsByOwnBomb,
            kills - before.kills,
            blocksDestroyed - before.blocksDestroyed,
            bombsLaid - before.bombsLaid,
            invalidActions - before.invalidActions,
            blockedMoves - before.blockedMoves,
            ticksWithoutAction - before.ticksWithoutAction};
}

nlohmann::ordered_json CountsToJson(const PlayCounts& counts) {
    nlohmann::ordered_json object;
    object["deaths"] = counts.deaths;
    object["deathsByOwnBomb"] = counts.deathsByOwnBomb;
    object["kills"] = counts.kills;
    object["blocksDestroyed"] = counts.blocksDestroyed;
    object["bombsLaid"] = counts.bombsLaid;
    object["invalidActions"] = counts.invalidActions;
    object["blockedMoves"] = counts.blockedMoves;
    object["ticksWithoutAction"] = counts.ticksWithoutAction;
    return object;
}

Results::Results(std::uint64_t seed, int rounds, std::vector<PlayerResult> players)
    : m_seed(seed), m_rounds(rounds), m_players(std::move(players)) {}

// Testing for id < 1 first keeps a zero or negative id from reaching the unsigned cast and the
// index below.
PlayerResult& Results::Player(int id) {
    if (id < 1 || static_cast<std::size_t>(id) > m_players.size()) {
        throw std::out_of_range("no player " + std::to_string(id));
    }
    return m_players[static_cast<std::size_t>(id - 1)];
}

void Results::AddTick(const TickEvents& events) {
    for (const AppliedAction& action : events.actions) {
        // Blocked is tested first, so a blocked action counts as a blocked move whatever its valid
        // flag says, and no action lands in both counters.
        if (action.blocked) {
            ++Player(action.id).counts.blockedMoves;
        } else if (!action.valid) {
            ++Player(action.id).counts.invalidActions;
        }
    }
    for (const BombLaid& bomb : events.bombsLaid) {
        ++Player(bomb.owner).counts.bombsLaid;
    }
    for (const BlockDestroyed& block : events.blocksDestroyed) {
        ++Player(block.by).counts.blocksDestroyed;
    }
    for (const Death& death : events.deaths) {
        ++Player(death.id).counts.deaths;
        // An empty death.by equals no id, so it falls through both branches and only the death
        // counts. Player 2 killed by player 1 adds a death to 2 and a kill to 1; killed by 2, it
        // adds a death and an own-bomb death, but no kill.
        if (death.by == death.id) {
            ++Player(death.id).counts.deathsByOwnBomb;
        } else if (death.by) {
            ++Player(*death.by).counts.kills;
        }
    }
}

// The round counts even when there is no winner and `drawn` is empty. With a winner, `drawn` is
// ignored.
void Results::AddRoundEnd(std::optional<int> winner, const std::vector<int>& drawn) {
    ++m_roundsPlayed;
    if (winner) {
        ++Player(*winner).wins;
        return;
    }
    for (const int id : drawn) {
        ++Player(id).draws;
    }
}

void Results::AddRoundEnd(const GameState& state, std::optional<int> winner, const std::vector<bool>& aliveBefore) {
    std::vector<int> drawn;
    for (std::size_t index = 0; !winner && index < state.players.size(); ++index) {
        // If players 1 and 2 both fall in the last tick, `state` shows them dead but aliveBefore
        // still has them standing, so both draw; player 3, dead since earlier, does not. At tick 0
        // aliveBefore is not read; otherwise it needs an entry for each player in `state`.
        if (state.tick == 0 ? state.players[index].alive : aliveBefore[index]) {
            drawn.push_back(state.players[index].id);
        }
    }
    AddRoundEnd(winner, drawn);
}

void Results::AddTicksWithoutAction(const std::vector<bool>& aliveBefore, const std::vector<bool>& acted,
                                    const std::vector<int>& leaving) {
    for (std::size_t index = 0; index < aliveBefore.size(); ++index) {
        const int id = static_cast<int>(index) + 1;
        // `acted` is indexed by the same seat and must be at least as long as aliveBefore, while
        // `leaving` holds ids, hence the seat plus one.
        if (aliveBefore[index] && !acted[index] && std::find(leaving.begin(), leaving.end(), id) == leaving.end()) {
            ++Player(id).counts.ticksWithoutAction;
        }
    }
}

nlohmann::json Results::ToJson() const {
    nlohmann::json players = nlohmann::json::array();
    for (const PlayerResult& player : m_players) {
        nlohmann::json entry = {
            {"id", player.id},
            {"name", player.name},
            {"spec", player.spec},
            {"joined", player.joined},
            {"wins", player.wins},
            {"draws", player.draws},
            {"droppedActions", player.droppedActions},
            {"actionsBetweenRounds", player.actionsBetweenRounds},
            {"passes", player.passes},
            {"lateAnswers", player.lateAnswers},
            {"otherLines", player.otherLines},
            {"droppedChat", player.droppedChat},
            {"left", player.left.empty() ? nlohmann::json(nullptr) : nlohmann::json(player.left)},
            {"responseMsP50", OptionalNumber(NearestRankPercentile(player.responseMs, 0.5))},
            {"responseMsP99", OptionalNumber(NearestRankPercentile(player.responseMs, 0.99))},
        };
        // Merges the counters into the entry itself, next to wins and draws, not as a nested
        // object. The conversion to plain json gives up the insertion order of CountsToJson, as
        // plain json sorts its keys.
        entry.update(nlohmann::json(CountsToJson(player.counts)));
        // Before the first finished round there is nothing to divide by, so the rate is null
        // rather than 0, which would read as having lost every round.
        if (m_roundsPlayed > 0) {
            entry["winRate"] = static_cast<double>(player.wins) / m_roundsPlayed;
        } else {
            entry["winRate"] = nullptr;
        }
        if (m_roundsPlayed >= kIntervalMinRounds) {
            const Interval interval = WilsonInterval95(player.wins, m_roundsPlayed);
            // Becomes a two-element array, low then high.
            entry["winRateInterval"] = {interval.low, interval.high};
        } else {
            entry["winRateInterval"] = nullptr;
        }
        players.push_back(std::move(entry));
    }
    nlohmann::json json = {{"seed", m_seed}, {"rounds", m_rounds}, {"roundsPlayed", m_roundsPlayed}};
    // The key is left out until SetSandboxed has been called, which keeps "not stated" apart from
    // false.
    if (m_sandboxed) {
        json["sandbox"] = *m_sandboxed;
    }
    json["players"] = std::move(players);
    return json;
}

std::string Results::FormatTable() const {
    const std::vector<std::string> titles = {"player", "name",      "wins",   "draws",  "deaths", "own bomb",
                                             "kills",  "blocks",    "bombs",  "invalid", "blocked", "no action",
                                             "late",   "p50 ms",    "p99 ms", "win rate"};
    std::vector<std::vector<std::string>> rows;
    for (const PlayerResult& player : m_players) {
        std::string winRate = "-";
        if (m_roundsPlayed > 0) {
            winRate = FormatPercent(static_cast<double>(player.wins) / m_roundsPlayed);
            if (m_roundsPlayed >= kIntervalMinRounds) {
                const Interval interval = WilsonInterval95(player.wins, m_roundsPlayed);
                winRate += " (" + FormatPercent(interval.low) + "-" + FormatPercent(interval.high) + ")";
            }
        }
        // The cells must match `titles` in number and order, because the widths and the alignment
        // go by column index.
        rows.push_back({std::to_string(player.id), player.joined ? player.name : player.name + " (not joined)",
                        std::to_string(player.wins), std::to_string(player.draws), std::to_string(player.counts.deaths),
                        std::to_string(player.counts.deathsByOwnBomb), std::to_string(player.counts.kills),
                        std::to_string(player.counts.blocksDestroyed), std::to_string(player.counts.bombsLaid),
                        std::to_string(player.counts.invalidActions), std::to_string(player.counts.blockedMoves),
                        std::to_string(player.counts.ticksWithoutAction), std::to_string(player.lateAnswers),
                        FormatMilliseconds(NearestRankPercentile(player.responseMs, 0.5)),
                        FormatMilliseconds(NearestRankPercentile(player.responseMs, 0.99)), winRate});
    }
    std::vector<std::size_t> widths(titles.size());
    for (std::size_t column = 0; column < titles.size(); ++column) {
        // Each width starts from the title and grows to the longest cell, so the subtraction that
        // sizes the padding below cannot go under zero.
        widths[column] = titles[column].size();
        for (const auto& row : rows) {
            widths[column] = std::max(widths[column], row[column].size());
        }
    }
    // The name column is left-aligned, the numbers right-aligned.
    const auto line = [&widths](const std::vector<std::string>& cells) {
        std::string text;
        for (std::size_t column = 0; column < cells.size(); ++column) {
            const std::string padding(widths[column] - cells[column].size(), ' ');
            // The last column is left-aligned too, so win rates start at the same place whether or
            // not an interval follows.
            text += column == 1 || column + 1 == cells.size() ? cells[column] + padding : padding + cells[column];
            if (column + 1 < cells.size()) {
                text += "  ";
            }
        }
        // Drops the padding that a short last cell leaves at the end of the line.
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        return text + "\n";
    };
    std::ostringstream table;
    table << line(titles);
    for (const auto& row : rows) {
        table << line(row);
    }
    for (const PlayerResult& player : m_players) {
        if (player.droppedChat > 0) {
            table << "player " << player.id << " (" << player.name << "): " << player.droppedChat
                  << " chat lines dropped, past the " << kMaxChatLinesPerTick << " lines and " << kMaxChatBytesPerTick
                  << " bytes a tick the replay keeps\n";
        }
    }
    return table.str();
}

}  // namespace Arena
