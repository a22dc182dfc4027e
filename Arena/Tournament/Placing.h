#pragma once

#include <optional>
#include <vector>

namespace Arena {

/// How one seat's round ended: std::nullopt when the player was alive at the
/// end, otherwise the tick it died or left (0 for a player that never joined).
using RoundEnd = std::optional<int>;

/// The place of each seat in a round, 1 best, in the seats' order. Survivors
/// share first place; the others follow by the tick of their death, later is
/// better, and deaths in the same tick tie. Tied seats share the best of their
/// places and the next place skips them (1, 1, 3).
std::vector<int> Placings(const std::vector<RoundEnd>& ends);

/// The points `placeA` scores against `placeB`: 1 for the better place, 0 for
/// the worse, one half each on a tie.
double PairScore(int placeA, int placeB);

}  // namespace Arena
