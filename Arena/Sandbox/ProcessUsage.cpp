#include "Sandbox/ProcessUsage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

namespace Arena {

namespace {

// Fields counted from the state, the first after the command's closing parenthesis.
constexpr int kChildrenUserField = 13;
constexpr int kChildrenSystemField = 14;
constexpr int kResidentPagesField = 21;
constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;

bool ReadSmallFile(const char* path, char* buffer, std::size_t size, std::size_t& length) {
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return false;
    }
    ssize_t got = 0;
    do {
        got = read(file, buffer, size);
    } while (got < 0 && errno == EINTR);
    close(file);
    if (got <= 0) {
        return false;
    }
    length = static_cast<std::size_t>(got);
    return true;
}

std::uint64_t Nanoseconds(const timeval& time) {
    return static_cast<std::uint64_t>(time.tv_sec) * kNanosecondsPerSecond +
           static_cast<std::uint64_t>(time.tv_usec) * 1000;
}

}  // namespace

bool ParseProcessStat(std::string_view stat, long pageBytes, long ticksPerSecond, ProcessUsage& usage) {
    const std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos || pageBytes <= 0 || ticksPerSecond <= 0) {
        return false;
    }
    std::uint64_t childrenTicks = 0;
    std::uint64_t residentPages = 0;
    int field = -1;
    const char* cursor = stat.data() + close + 1;
    const char* const end = stat.data() + stat.size();
    while (field < kResidentPagesField) {
        while (cursor < end && *cursor == ' ') {
            ++cursor;
        }
        if (cursor == end) {
            return false;
        }
        ++field;
        const char* const word = cursor;
        while (cursor < end && *cursor != ' ' && *cursor != '\n') {
            ++cursor;
        }
        if (field == kChildrenUserField || field == kChildrenSystemField || field == kResidentPagesField) {
            std::uint64_t value = 0;
            // An empty word, which a newline inside the line leaves, or a
            // number past 64 bits is no field of a real line.
            const auto [stop, failure] = std::from_chars(word, cursor, value);
            if (failure != std::errc() || stop != cursor) {
                return false;
            }
            (field == kResidentPagesField ? residentPages : childrenTicks) += value;
        }
    }
    usage.residentBytes += residentPages * static_cast<std::uint64_t>(pageBytes);
    usage.cpuNanoseconds += childrenTicks * kNanosecondsPerSecond / static_cast<std::uint64_t>(ticksPerSecond);
    return true;
}

bool MeasureProcess(pid_t pid, ProcessUsage& usage) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    // Long enough for any line: the command name is at most 64 bytes, the numbers a few hundred.
    char stat[1024];
    std::size_t length = 0;
    ProcessUsage one;
    if (!ReadSmallFile(path, stat, sizeof stat, length) ||
        !ParseProcessStat(std::string_view(stat, length), sysconf(_SC_PAGESIZE), sysconf(_SC_CLK_TCK), one)) {
        return false;
    }
    // The process's own time to the nanosecond, which the stat line gives only in ticks.
    clockid_t clock{};
    timespec own{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &own) != 0) {
        return false;
    }
    usage.residentBytes += one.residentBytes;
    usage.cpuNanoseconds += one.cpuNanoseconds + static_cast<std::uint64_t>(own.tv_sec) * kNanosecondsPerSecond +
                            static_cast<std::uint64_t>(own.tv_nsec);
    ++usage.processes;
    return true;
}

ProcessUsage MeasureOtherProcesses() {
    ProcessUsage usage;
    // Read first: a child reaped after this is still found in /proc below.
    rusage reaped{};
    getrusage(RUSAGE_CHILDREN, &reaped);
    usage.cpuNanoseconds = Nanoseconds(reaped.ru_utime) + Nanoseconds(reaped.ru_stime);
    DIR* const processes = opendir("/proc");
    if (processes == nullptr) {
        return usage;
    }
    const pid_t self = getpid();
    while (const dirent* entry = readdir(processes)) {
        pid_t pid = 0;
        const std::string_view name(entry->d_name);
        if (std::from_chars(name.data(), name.data() + name.size(), pid).ptr != name.data() + name.size() ||
            pid == self) {
            continue;
        }
        MeasureProcess(pid, usage);
    }
    closedir(processes);
    return usage;
}

}  // namespace Arena
