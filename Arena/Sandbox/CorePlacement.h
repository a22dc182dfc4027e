#pragma once

#include <sched.h>

#include <vector>

namespace Arena {

/// Hands each sandboxed bot cores of its own, as far as the cores go: blocks
/// of as many cores as a bot's share, taken in turn from the cores the arena
/// may run on. One bot's spinning then leaves its opponents' cores alone
/// instead of being paused and let loose again in bursts, which cost them
/// more than the spinning itself.
class CorePlacement {
public:
    /// Over `cores`, the CPU numbers a bot may be placed on.
    explicit CorePlacement(std::vector<int> cores);

    /// The next block for a bot of `millicores` thousandths of a core; empty
    /// when its share takes every core, or more.
    std::vector<int> Next(int millicores);

private:
    std::vector<int> m_cores;
    std::size_t m_next = 0;
};

/// The cores this process may run on.
std::vector<int> AllowedCores();

/// The placement every sandboxed bot of this process takes its cores from.
CorePlacement& ArenaCorePlacement();

/// `cores` as a CPU set for sched_setaffinity.
cpu_set_t CpuSetOf(const std::vector<int>& cores);

}  // namespace Arena
