/*
 * Starts a bot as a child process and reports whether its exec worked. LaunchBot forks, and the
 * child runs ExecuteBot, which resets signals, sets limits and replaces itself with the program. A
 * close-on-exec pipe joins the two, so LaunchBot blocks until the exec closes it or an errno
 * arrives.
 */
#include "Sandbox/BotLaunch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Marten/Assert.h"

namespace Arena {

namespace {

[[noreturn]] void ExecuteBot(char* const* argv, int maxProcesses, int errorPipe) {
    // Ignored dispositions and the mask survive exec: the bot gets neither.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        // The system refuses to change the disposition of these two.
        if (signal != SIGKILL && signal != SIGSTOP) {
            sigaction(signal, &defaults, nullptr);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Soft and hard alike, so the bot cannot raise them again.
    const rlimit processes{static_cast<rlim_t>(maxProcesses), static_cast<rlim_t>(maxProcesses)};
    const rlimit noCore{0, 0};
    int failure = 0;
    if (setrlimit(RLIMIT_NPROC, &processes) != 0 || setrlimit(RLIMIT_CORE, &noCore) != 0) {
        failure = errno;
    } else {
        if (std::strchr(argv[0], '/') == nullptr) {
            execvp(argv[0], argv);
        } else {
            execv(argv[0], argv);
        }
        failure = errno;
    }
    while (write(errorPipe, &failure, sizeof failure) < 0 && errno == EINTR) {
    }
    // Skips the exit handlers and stdio buffers the child copied from its parent, which exit would
    // run and flush a second time.
    _exit(127);
}

}  // namespace

pid_t LaunchBot(const std::vector<std::string>& command, int maxProcesses, int& error) {
    MARTEN_ASSERT(!command.empty() && maxProcesses > 0);
    // The pointers borrow from `command`, and the array is built before the fork so the child need
    // not allocate.
    std::vector<char*> argv;
    for (const std::string& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    int errorPipe[2] = {-1, -1};
    if (pipe2(errorPipe, O_CLOEXEC) != 0) {
        error = errno;
        return -1;
    }
    const pid_t bot = fork();
    if (bot == 0) {
        close(errorPipe[0]);
        ExecuteBot(argv.data(), maxProcesses, errorPipe[1]);
    }
    // Saved before close can overwrite errno.
    error = errno;
    // While the parent held this end open, the read below would never see the end of the pipe.
    close(errorPipe[1]);
    if (bot < 0) {
        close(errorPipe[0]);
        return -1;
    }
    // The pipe ends without a byte at the exec, or brings the errno of what failed.
    int failure = 0;
    ssize_t got = 0;
    do {
        got = read(errorPipe[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    close(errorPipe[0]);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        error = failure;
        return -1;
    }
    error = 0;
    return bot;
}

}  // namespace Arena
