#pragma once

#include <cstdint>

namespace Arena {

/// SplitMix64's output step: a fixed, well-mixed bijection of 64-bit values,
/// so neighbouring inputs give unrelated outputs and every machine computes
/// the same ones. Seeds of players, encounters and resamples derive from it.
inline std::uint64_t SplitMix64(std::uint64_t value) {
    value += 0x9E3779B97F4A7C15ULL;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
    return value ^ (value >> 31);
}

/// The SplitMix64 generator: the next number of the sequence that state
/// holds, advancing it.
inline std::uint64_t NextSplitMix64(std::uint64_t& state) {
    const std::uint64_t value = SplitMix64(state);
    state += 0x9E3779B97F4A7C15ULL;
    return value;
}

}  // namespace Arena
