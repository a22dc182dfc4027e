#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string_view>

namespace Arena {

/// What some processes use, added up.
struct ProcessUsage {
    std::uint64_t residentBytes = 0;  ///< resident memory, shared pages counted in each process
    std::uint64_t cpuNanoseconds = 0;  ///< CPU time of all their threads, and of the children they waited for
    int processes = 0;
};

/// Reads the fields wanted from the text of /proc/PID/stat into `usage`
/// (added, cpuNanoseconds only its children's part). False when the text is
/// not such a line. The command name inside the parentheses is the process's
/// own to choose, so it may hold anything, parentheses and digits included.
bool ParseProcessStat(std::string_view stat, long pageBytes, long ticksPerSecond, ProcessUsage& usage);

/// Adds what process `pid` uses to `usage`; false when it is gone.
bool MeasureProcess(pid_t pid, ProcessUsage& usage);

/// Everything that runs in this PID namespace but the caller: every process
/// its /proc lists, and the children the caller has reaped. Processes are
/// read in the order of their ids, parents before their children but for a
/// wrapped-around id, so that a child reaped during the pass is missed once
/// rather than counted twice; the CPU total of two passes thus never drops
/// but for such a miss.
ProcessUsage MeasureOtherProcesses();

}  // namespace Arena
