/*
 * Accumulates results in two flat entrants-by-entrants arrays, one of points and one of round
 * counts, which share the cell order given by Index. AddRound and AddPairing write a meeting from
 * both sides, so the points of (a, b) and (b, a) sum to their common round count. Add merges cell
 * by cell, and the totals sum one row.
 */
#include "Tournament/PairwiseTable.h"

#include <Marten/Assert.h>

#include "Tournament/Placing.h"

namespace Arena {

PairwiseTable::PairwiseTable(int entrants)
    : m_entrants(entrants),
      m_points(static_cast<std::size_t>(entrants * entrants), 0.0),
      m_rounds(static_cast<std::size_t>(entrants * entrants), 0) {
    MARTEN_ASSERT(entrants > 0);
}

std::size_t PairwiseTable::Index(int a, int b) const {
    MARTEN_ASSERT(a >= 0 && a < m_entrants && b >= 0 && b < m_entrants);
    return static_cast<std::size_t>(a * m_entrants + b);
}

void PairwiseTable::AddRound(const std::vector<int>& seating, const std::vector<int>& placings) {
    MARTEN_ASSERT(seating.size() == placings.size());
    for (std::size_t i = 0; i < seating.size(); ++i) {
        // Ordered pairs are visited, so one pass fills both mirror cells; places 1, 1, 3 give the
        // first seat 0.5 + 1.0 = 1.5 points.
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
    // With 2.5 points for a in 4 rounds, b gets 1.5.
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

int PairwiseTable::TotalPairings(int a) const {
    int total = 0;
    for (int b = 0; b < m_entrants; ++b) {
        // A round of three seats adds 2 here, one per opponent.
        total += a == b ? 0 : Rounds(a, b);
    }
    return total;
}

}  // namespace Arena
