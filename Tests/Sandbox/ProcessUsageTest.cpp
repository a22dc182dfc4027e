// Reading what a process uses from /proc, whatever it named itself.

#include "Sandbox/ProcessUsage.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Arena {
namespace {

// Checks how a process's resident memory and CPU time are read, first from made-up stat lines
// given to ParseProcessStat, then from real processes. StartChild forks a child whose memory and
// CPU time are known and returns once it has reported through a pipe; MeasureProcess then measures
// that child. MeasureInANamespace uses StartChild inside a PID namespace of its own, where
// MeasureOtherProcesses sees just what the test started. The page size and tick rate here are
// fixed for the made-up lines, so those results do not depend on the machine.
constexpr long kPageBytes = 4096;
constexpr long kTicksPerSecond = 100;

/// A stat line of process 42 named `name`, with `fields` after the name or
/// else the children's user and system times 7 and 5 ticks and 300 resident pages.
std::string StatLine(const std::string& name, const std::string& fields = "") {
    // After the name come the state and then numbers: 11 and 13 are the process's own user and
    // system ticks, 7 and 5 its children's, and 300 the resident pages.
    const std::string rest = fields.empty()
                                 ? "S 1 42 42 0 -1 4194560 100 0 0 0 11 13 7 5 20 0 1 0 1234 1000000 300 "
                                   "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n"
                                 : fields;
    return "42 (" + name + ") " + rest;
}

TEST(ProcessUsage, ParsesTheLineWhateverTheCommandIsNamed) {
    // A name may hold spaces, newlines and parentheses, so the fields start after the last closing
    // parenthesis. Parsed from the first one, the name that begins with ") S 1 2" would pass for
    // fields itself, with 99 for each of the children's times and for the resident pages.
    const std::vector<std::string> names = {
        "bot", "", "a) (b", "))", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22", "line\nbreak",
        ") S 1 2 3 4 5 6 7 8 9 10 11 99 99 99 99 99 99 99 99 99 99 (", "tab\there"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ProcessUsage usage;
        ASSERT_TRUE(ParseProcessStat(StatLine(name), kPageBytes, kTicksPerSecond, usage));
        EXPECT_EQ(usage.residentBytes, 300U * kPageBytes);
        // 7 + 5 ticks at 100 a second are 0.12 s. The process's own 11 and 13 ticks are left out
        // here.
        EXPECT_EQ(usage.cpuNanoseconds, 120'000'000U) << "the children's 12 ticks";
        EXPECT_EQ(usage.processes, 0) << "counted by MeasureProcess alone";
    }
}

TEST(ProcessUsage, AddsToWhatIsThere) {
    // Bytes, nanoseconds and processes, in that order; the 5 ns show up again as the last digit of
    // 120'000'005.
    ProcessUsage usage{1000, 5, 3};
    ASSERT_TRUE(ParseProcessStat(StatLine("bot"), kPageBytes, kTicksPerSecond, usage));
    EXPECT_EQ(usage.residentBytes, 1000U + 300U * kPageBytes);
    EXPECT_EQ(usage.cpuNanoseconds, 120'000'005U);
}

TEST(ProcessUsage, RefusesWhatIsNoStatLine) {
    struct Case {
        const char* what;
        std::string line;
        long pageBytes = kPageBytes;
        long ticksPerSecond = kTicksPerSecond;
    };
    // 99999999999999999999 exceeds 18446744073709551615, the most that 64 bits can hold. The last
    // two cases pair a good line with a zero page size or tick rate.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"no closing parenthesis", "42 (bot S 1 42 42 0 -1 4194560 100 0 0 0 11 13 7 5 20 0 1 0 1234 1000000 300"},
        {"cut before the resident pages", StatLine("bot", "S 1 42 42 0 -1 4194560 100 0 0 0 11 13 7 5 20 0 1 0 1234")},
        {"cut right after the name", "42 (bot)"},
        {"a newline before the end", StatLine("bot", "S 1 42 42 0 -1 4194560 100 0 0 0 11 13\n7 5 20 0 1 0 1 2 3\n")},
        {"a word for the children's time",
         StatLine("bot", "S 1 42 42 0 -1 4194560 100 0 0 0 11 13 seven 5 20 0 1 0 1234 1000000 300\n")},
        {"a negative resident size",
         StatLine("bot", "S 1 42 42 0 -1 4194560 100 0 0 0 11 13 7 5 20 0 1 0 1234 1000000 -300\n")},
        {"a number too big", StatLine("bot", "S 1 42 42 0 -1 4194560 100 0 0 0 11 13 7 99999999999999999999 20 0 1 0 "
                                             "1234 1000000 300\n")},
        {"no page size", StatLine("bot"), 0, kTicksPerSecond},
        {"no tick rate", StatLine("bot"), kPageBytes, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from 7 shows whether a refused line was partly added before the error was
        // found.
        ProcessUsage usage{7, 7, 7};
        EXPECT_FALSE(ParseProcessStat(c.line, c.pageBytes, c.ticksPerSecond, usage));
        EXPECT_EQ(usage.residentBytes, 7U) << "nothing added";
        EXPECT_EQ(usage.cpuNanoseconds, 7U);
    }
}

std::uint64_t OwnCpuNanoseconds() {
    timespec now{};
    // This clock counts the time the process spent on the CPU, not wall time, so SpinFor does its
    // full share of work even on a busy machine.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000U + static_cast<std::uint64_t>(now.tv_nsec);
}

void SpinFor(std::uint64_t nanoseconds) {
    const std::uint64_t until = OwnCpuNanoseconds() + nanoseconds;
    while (OwnCpuNanoseconds() < until) {
    }
}

/// A child that holds `bytes` of touched memory, has spun `ownSpin` and
/// waited for a child of its own that spun `childSpin`, then sleeps until killed.
pid_t StartChild(std::size_t bytes, std::uint64_t ownSpin, std::uint64_t childSpin) {
    int ready[2];
    if (pipe(ready) != 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        std::vector<char> held(bytes);
        // Written pages are resident; memory merely reserved would not show in the measure.
        std::memset(held.data(), 1, held.size());
        SpinFor(ownSpin);
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            SpinFor(childSpin);
            _exit(0);
        }
        // The kernel adds a child's CPU time to its parent's children total once the parent has
        // waited for it, so this must come before the ready byte.
        waitpid(grandchild, nullptr, 0);
        const char byte = held[bytes / 2];
        if (write(ready[1], &byte, 1) != 1) {
            _exit(1);
        }
        pause();
        _exit(0);
    }
    // With the parent's copy of the write end closed, a child that dies early makes the read
    // return 0 instead of blocking. A failed fork ends the same way, with -1 returned.
    close(ready[1]);
    char byte = 0;
    const bool started = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    return started ? child : -1;
}

TEST(ProcessUsage, MeasuresARealChildWithWhatItsChildrenUsed) {
    constexpr std::size_t kHeld = 48 * 1024 * 1024;
    constexpr std::uint64_t kOwn = 100'000'000;
    constexpr std::uint64_t kGrandchild = 200'000'000;
    const pid_t child = StartChild(kHeld, kOwn, kGrandchild);
    ASSERT_GT(child, 0);
    // Nonzero start values show that MeasureProcess adds: 1 process becomes 2, and the 5 bytes
    // stay on top.
    ProcessUsage usage{5, 0, 1};
    const bool measured = MeasureProcess(child, usage);
    // Killed and reaped before the next check, so that a failed ASSERT leaves no sleeping child
    // behind.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(measured);
    EXPECT_EQ(usage.processes, 2);
    EXPECT_GE(usage.residentBytes, kHeld + 5);
    EXPECT_LT(usage.residentBytes, 16 * kHeld) << "bytes, not pages";
    // The grandchild's time comes in ticks, which round down.
    const std::uint64_t tick = 1'000'000'000U / static_cast<std::uint64_t>(sysconf(_SC_CLK_TCK));
    // At 100 ticks a second a tick is 10 ms, so a reading of 290 ms is accepted for the 300 ms
    // spun.
    EXPECT_GE(usage.cpuNanoseconds + tick, kOwn + kGrandchild);
    EXPECT_LT(usage.cpuNanoseconds, 10 * (kOwn + kGrandchild));
}

/// What MeasureOtherProcesses() saw as the first process of a PID namespace
/// with its own /proc, as the warden is: with a child that holds `bytes` and
/// spun `spin`, and after that child was killed and reaped.
struct Passes {
    ProcessUsage running;
    ProcessUsage reaped;
};

/// False when this user may not make the namespaces.
bool MeasureInANamespace(std::size_t bytes, std::uint64_t spin, Passes& passes) {
    int report[2];
    if (pipe(report) != 0) {
        return false;
    }
    const pid_t outer = fork();
    if (outer == 0) {
        close(report[0]);
        // CLONE_NEWPID leaves the caller in its old PID namespace and applies to children it forks
        // later, hence the second fork: `first` becomes process 1 of the new one.
        if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) {
            _exit(2);
        }
        const pid_t first = fork();
        if (first == 0) {
            // Mounts are made private first, so the new /proc does not spread to the namespace
            // outside. It has to be mounted afresh, since the old one still shows the outer PIDs.
            if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
                _exit(2);
            }
            Passes seen;
            const pid_t child = StartChild(bytes, spin, 0);
            seen.running = MeasureOtherProcesses();
            kill(child, SIGKILL);
            // Reaping moves the child's time into the children total of `first`, where the second
            // pass can still find it.
            waitpid(child, nullptr, 0);
            seen.reaped = MeasureOtherProcesses();
            _exit(write(report[1], &seen, sizeof seen) == sizeof seen ? 0 : 1);
        }
        int status = 0;
        waitpid(first, &status, 0);
        // Hands on the exit code of `first`, so that checking `outer` covers both.
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
    }
    // If this end stayed open, the read below would hang whenever the processes exit without
    // writing.
    close(report[1]);
    const bool got = read(report[0], &passes, sizeof passes) == sizeof passes;
    close(report[0]);
    int status = 0;
    waitpid(outer, &status, 0);
    return got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ProcessUsage, OtherProcessesAreAllButTheCallerAndKeepTheReapedOnesTime) {
    constexpr std::size_t kHeld = 32 * 1024 * 1024;
    constexpr std::uint64_t kSpin = 100'000'000;
    Passes passes;
    if (!MeasureInANamespace(kHeld, kSpin, passes)) {
        GTEST_SKIP() << "this user may not make a PID and mount namespace";
    }
    // The child's own child has been reaped by then, so one process remains besides the caller.
    EXPECT_EQ(passes.running.processes, 1) << "the child, not the caller";
    EXPECT_GE(passes.running.residentBytes, kHeld);
    EXPECT_GE(passes.running.cpuNanoseconds, kSpin);
    EXPECT_EQ(passes.reaped.processes, 0);
    EXPECT_EQ(passes.reaped.residentBytes, 0U);
    // The throttle relies on this: a reaped child's time stays counted.
    EXPECT_GE(passes.reaped.cpuNanoseconds, passes.running.cpuNanoseconds);
}

TEST(ProcessUsage, AGoneProcessCountsNothing) {
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    ASSERT_GT(child, 0);
    // Once reaped, the process has no /proc entry left; a zombie would still have one.
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    ProcessUsage usage{1, 2, 3};
    EXPECT_FALSE(MeasureProcess(child, usage));
    EXPECT_EQ(usage.residentBytes, 1U);
    EXPECT_EQ(usage.cpuNanoseconds, 2U);
    EXPECT_EQ(usage.processes, 3);
}

}  // namespace
}  // namespace Arena
