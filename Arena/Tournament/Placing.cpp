/*
 * Turns the ends of a round into places and sums them into a table of points for every pair of
 * entrants. Placings ranks the seats, AddRound maps seats to entrants and scores each pair with
 * PairScore, and Add merges tables.
 */
#include "Tournament/Placing.h"

#include <limits>

#include <Marten/Assert.h>

namespace Arena {

namespace {

// A survivor outlasted every death, whatever its tick.
int LastTick(const RoundEnd& end) {
    return end.value_or(std::numeric_limits<int>::max());
}

}  // namespace

std::vector<int> Placings(const std::vector<RoundEnd>& ends) {
    std::vector<int> placings;
    placings.reserve(ends.size());
    for (const RoundEnd& end : ends) {
        int outlasted = 0;
        for (const RoundEnd& other : ends) {
            // Only strictly later ends count, so equal ends tie. For ticks 5 and 5 with two
            // survivors, the survivors get place 1 and both others place 3.
            outlasted += LastTick(other) > LastTick(end) ? 1 : 0;
        }
        placings.push_back(outlasted + 1);
    }
    return placings;
}

double PairScore(int placeA, int placeB) {
    if (placeA == placeB) {
        return 0.5;
    }
    return placeA < placeB ? 1.0 : 0.0;
}

PairwiseTable::PairwiseTable(int entrants)
    : m_entrants(entrants),
      m_points(static_cast<std::size_t>(entrants * entrants), 0.0),
      m_rounds(static_cast<std::size_t>(entrants * entrants), 0) {
    MARTEN_ASSERT(entrants > 0);
}

std::size_t PairwiseTable::Index(int a, int b) const {
    MARTEN_ASSERT(a >= 0 && a < m_entrants && b >= 0 && b < m_entrants);
    // Rows lie one after another: with 3 entrants, the pair (1, 2) is cell 5.
    return static_cast<std::size_t>(a * m_entrants + b);
}

void PairwiseTable::AddRound(const std::vector<int>& seating, const std::vector<int>& placings) {
    MARTEN_ASSERT(seating.size() == placings.size());
    for (std::size_t i = 0; i < seating.size(); ++i) {
        // Visits both orders of each pair, so one meeting credits both rows, and their points add
        // up to 1.
        for (std::size_t j = 0; j < seating.size(); ++j) {
            if (i == j) {
                continue;
            }
            MARTEN_ASSERT(seating[i] != seating[j]);
            m_points[Index(seating[i], seating[j])] += PairScore(placings[i], placings[j]);
            ++m_rounds[Index(seating[i], seating[j])];
        }
    }
}

void PairwiseTable::AddPairing(int a, int b, double points, int rounds) {
    MARTEN_ASSERT(a != b && rounds >= 0 && points >= 0.0 && points <= rounds);
    m_points[Index(a, b)] += points;
    // The mirrored cell gets the rest: 2.5 points in 4 rounds leave 1.5 for b.
    m_points[Index(b, a)] += rounds - points;
    m_rounds[Index(a, b)] += rounds;
    m_rounds[Index(b, a)] += rounds;
}

void PairwiseTable::Add(const PairwiseTable& other) {
    MARTEN_ASSERT(other.m_entrants == m_entrants);
    for (std::size_t i = 0; i < m_points.size(); ++i) {
        m_points[i] += other.m_points[i];
        m_rounds[i] += other.m_rounds[i];
    }
}

double PairwiseTable::TotalPoints(int a) const {
    double total = 0.0;
    for (int b = 0; b < m_entrants; ++b) {
        total += a == b ? 0.0 : Points(a, b);
    }
    return total;
}

// Counts opponents met, not rounds played: one round with four seats adds 3.
int PairwiseTable::TotalPairings(int a) const {
    int total = 0;
    for (int b = 0; b < m_entrants; ++b) {
        total += a == b ? 0 : Rounds(a, b);
    }
    return total;
}

}  // namespace Arena
