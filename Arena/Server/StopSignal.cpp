/*
 * Keeps the last stop signal in a flag and writes a byte to a pipe, so both code that checks
 * between steps and code blocked in poll() notice it.
 */
#include "Server/StopSignal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace Arena {

namespace {

volatile sig_atomic_t m_gSignal = 0;
int m_gPipe[2] = {-1, -1};

void OnSignal(int signal) {
    // The handler may run between a failed call and the check of its errno, which write() could
    // overwrite.
    const int savedErrno = errno;
    m_gSignal = signal;
    const char byte = 1;
    // The pipe is non-blocking: once it holds a byte, further writes may fail harmlessly.
    [[maybe_unused]] const ssize_t written = write(m_gPipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

void StopSignal::Install() {
    // A second Install keeps the existing pipe. If none can be made, the flag still works.
    if (m_gPipe[0] < 0 && pipe2(m_gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_gPipe[0] = m_gPipe[1] = -1;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);
}

bool StopSignal::Requested() {
    return m_gSignal != 0;
}

int StopSignal::Signal() {
    return m_gSignal;
}

int StopSignal::WakeDescriptor() {
    return m_gPipe[0];
}

}  // namespace Arena
