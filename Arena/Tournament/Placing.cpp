/*
 * Ranks seats by how long they lasted and turns two places into a score, which
 * PairwiseTable::AddRound sums.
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
            // Only strictly later ends count, so ties share a place: deaths at 30, 30 and 10
            // beside one survivor give 2, 2, 4 and 1.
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

}  // namespace Arena
