/*
 * Deals out CPU cores in rotating blocks, starting from the set the scheduler allows this process.
 */
#include "Sandbox/CorePlacement.h"

#include <utility>

namespace Arena {

namespace {

constexpr int kMillicoresPerCore = 1000;

}  // namespace

CorePlacement::CorePlacement(std::vector<int> cores) : m_cores(std::move(cores)) {}

std::vector<int> CorePlacement::Next(int millicores) {
    // Rounds up to whole cores: 1500 becomes 2. Over cores 0 to 3, successive calls then give {0,
    // 1}, {2, 3} and {0, 1} again.
    const std::size_t count = static_cast<std::size_t>((millicores + kMillicoresPerCore - 1) / kMillicoresPerCore);
    // Also catches an empty core list, which would otherwise make the modulo below divide by zero.
    // The turn does not advance.
    if (count >= m_cores.size()) {
        return {};
    }
    std::vector<int> block;
    for (std::size_t index = 0; index < count; ++index) {
        block.push_back(m_cores[(m_next + index) % m_cores.size()]);
    }
    m_next = (m_next + count) % m_cores.size();
    return block;
}

std::vector<int> AllowedCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    std::vector<int> cores;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        for (int core = 0; core < CPU_SETSIZE; ++core) {
            if (CPU_ISSET(core, &allowed)) {
                cores.push_back(core);
            }
        }
    }
    return cores;
}

CorePlacement& ArenaCorePlacement() {
    // The allowed cores are read once, at the first call.
    static CorePlacement placement(AllowedCores());
    return placement;
}

cpu_set_t CpuSetOf(const std::vector<int>& cores) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int core : cores) {
        CPU_SET(core, &set);
    }
    return set;
}

}  // namespace Arena
