#pragma once

#include "Engine/GameState.h"

#include <cstdint>
#include <string>

namespace Arena {

/// Smallest generated map: room for four distinct spawns in the inner corners.
inline constexpr int kMinGeneratedSide = 5;

/// The map a match generates when it is given none: its sides and the share
/// of the free tiles that hold a block.
inline constexpr int kDefaultMapWidth = 15;
inline constexpr int kDefaultMapHeight = 13;
inline constexpr double kDefaultBlocks = 0.6;

/// The map seed of round `round` (from 0): the match seed for round 0, then the next seeds.
std::uint64_t RoundSeed(std::uint64_t matchSeed, int round);

/// Generates a map: walls on the border and on every interior tile whose x and y
/// are both even, blocks on each other tile with probability `blocks`, except the
/// four spawns (1, 1), (W-2, 1), (1, H-2), (W-2, H-2), which are always floor, and
/// their two neighbours along the border. The same arguments give the same map on
/// every machine. Throws std::invalid_argument when a side is outside
/// kMinGeneratedSide..kMaxMapSide or `blocks` is outside 0..1.
MapLayout GenerateMap(int width, int height, double blocks, std::uint64_t seed);

}  // namespace Arena
