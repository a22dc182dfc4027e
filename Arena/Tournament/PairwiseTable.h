#pragma once

#include <cstddef>
#include <vector>

namespace Arena {

/// Points and rounds between every two entrants, accumulated over rounds.
class PairwiseTable {
public:
    explicit PairwiseTable(int entrants);

    int Entrants() const { return m_entrants; }

    /// Counts one round: `seating[k]` is the entrant in seat k, `placings[k]` its place.
    /// Asserts the two have the same size and the entrants are in range and distinct.
    void AddRound(const std::vector<int>& seating, const std::vector<int>& placings);
    /// Adds `rounds` meetings of `a` and `b` in which `a` scored `points` (and `b` the rest).
    void AddPairing(int a, int b, double points, int rounds);
    /// Adds another table of the same size.
    void Add(const PairwiseTable& other);

    /// Points entrant `a` scored against entrant `b`.
    double Points(int a, int b) const { return m_points[Index(a, b)]; }
    /// Rounds in which `a` and `b` met.
    int Rounds(int a, int b) const { return m_rounds[Index(a, b)]; }
    /// Points of `a` against everyone and pairings it took part in.
    double TotalPoints(int a) const;
    int TotalPairings(int a) const;

private:
    std::size_t Index(int a, int b) const;

    int m_entrants;
    std::vector<double> m_points;
    std::vector<int> m_rounds;
};

}  // namespace Arena
