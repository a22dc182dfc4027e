#pragma once

// Checks that must run in a process of their own (under a resource limit, in
// a namespace of their own): a forked child runs them with the usual gtest
// assertions, whose failures gtest prints from the child as they happen, and
// the test fails in the parent when the child failed or died.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

namespace TestSupport {

/// How a forked check ended: "passed", "failed (its failures are printed
/// above)" or how it died.
inline std::string ForkedOutcome(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status) == 0 ? "passed" : "failed (its failures are printed above)";
    }
    if (WIFSIGNALED(status)) {
        return "died of signal " + std::to_string(WTERMSIG(status));
    }
    return "ended with status " + std::to_string(status);
}

/// Runs `checks` in a forked child and waits for it; "passed" when none of
/// its assertions failed, else ForkedOutcome's words. The child ends with
/// _exit, running no destructor of the parent's objects.
inline std::string RunForked(const std::function<void()>& checks) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        return "cannot fork";
    }
    if (pid == 0) {
        checks();
        std::fflush(nullptr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return ForkedOutcome(status);
}

}  // namespace TestSupport
