#include "Server/BotProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

namespace Arena {

namespace {

constexpr std::chrono::milliseconds kStopPollInterval{5};

/// Runs in the forked child, so only async-signal-safe calls: on any failure
/// the errno goes up the pipe and the child ends.
[[noreturn]] void RunChild(pid_t parent, int input, int output, int errors, int errorPipe, const char* directory,
                           const char* program, bool searchPath, char* const* argv, char* const* envp) {
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD}) {
        sigaction(signal, &defaults, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setpgid(0, 0);
    // The bot must not outlive an arena that was killed outright; the parent
    // check closes the window in which the arena died before prctl ran.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
        _exit(127);
    }
    int failure = 0;
    if (dup2(input, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0 || dup2(errors, STDERR_FILENO) < 0 ||
        chdir(directory) != 0) {
        failure = errno;
    } else {
        // Descriptors the arena opened without close-on-exec (its replay file,
        // for one) stay out of the bot; the error pipe must survive until exec.
        syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */);
        if (searchPath) {
            execvpe(program, argv, envp);
        } else {
            execve(program, argv, envp);
        }
        failure = errno;
    }
    while (write(errorPipe, &failure, sizeof failure) < 0 && errno == EINTR) {
    }
    _exit(127);
}

/// The arena's own environment with `added` ("NAME=VALUE" each) put over it.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& added) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        const std::string_view name = variable.substr(0, variable.find('='));
        const bool replaced = std::any_of(added.begin(), added.end(), [&](const std::string& setting) {
            return setting.size() > name.size() && setting.starts_with(name) && setting[name.size()] == '=';
        });
        if (!replaced) {
            variables.emplace_back(variable);
        }
    }
    variables.insert(variables.end(), added.begin(), added.end());
    return variables;
}

/// The null-terminated pointer array exec wants; the words must outlive it.
std::vector<char*> PointersTo(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& word : words) {
        pointers.push_back(word.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

int OpenForChild(const std::filesystem::path& path, int flags) {
    return open(path.c_str(), flags | O_CLOEXEC, 0644);
}

}  // namespace

BotProcess::~BotProcess() {
    Stop();
}

bool BotProcess::Start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       const std::filesystem::path& workDirectory, std::string& error,
                       const std::vector<std::string>& environment) {
    if (m_pid > 0) {
        error = "the bot was already started";
        return false;
    }
    std::error_code code;
    std::filesystem::create_directories(workDirectory, code);
    if (code) {
        error = "cannot create " + workDirectory.string() + ": " + code.message();
        return false;
    }
    // The child changes its directory before exec, so a relative program path
    // is resolved here; a bare name is looked up on PATH as a shell would.
    const bool searchPath = program.string().find('/') == std::string::npos;
    const std::string executable = searchPath ? program.string() : std::filesystem::absolute(program).string();
    const std::string directory = std::filesystem::absolute(workDirectory).string();

    std::vector<std::string> words;
    words.push_back(program.string());
    words.insert(words.end(), arguments.begin(), arguments.end());
    const std::vector<char*> argv = PointersTo(words);
    std::vector<std::string> variables = ChildEnvironment(environment);
    const std::vector<char*> envp = PointersTo(variables);

    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int output = OpenForChild(workDirectory / "stdout.txt", O_WRONLY | O_CREAT | O_TRUNC);
    const int errors = OpenForChild(workDirectory / "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC);
    int errorPipe[2] = {-1, -1};
    const bool ready = input >= 0 && output >= 0 && errors >= 0 && pipe2(errorPipe, O_CLOEXEC) == 0;
    const int openError = errno;
    pid_t child = -1;
    if (ready) {
        // Processes a bot leaves behind become the arena's children when the
        // bot ends, so Stop can reap them instead of leaving zombies.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        const pid_t parent = getpid();
        child = fork();
        if (child == 0) {
            RunChild(parent, input, output, errors, errorPipe[1], directory.c_str(), executable.c_str(), searchPath,
                     argv.data(), envp.data());
        }
    }
    const int forkError = errno;
    for (const int descriptor : {input, output, errors, errorPipe[1]}) {
        if (descriptor >= 0) {
            close(descriptor);
        }
    }
    if (!ready || child < 0) {
        if (errorPipe[0] >= 0) {
            close(errorPipe[0]);
        }
        error = "cannot start " + program.string() + ": " + std::strerror(ready ? forkError : openError);
        return false;
    }
    // Set from both sides, so the group exists whichever runs first.
    setpgid(child, child);
    m_pid = child;
    m_reaped = false;
    m_stopped = false;

    int childError = 0;
    ssize_t got = 0;
    do {
        got = read(errorPipe[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    close(errorPipe[0]);
    if (got == static_cast<ssize_t>(sizeof childError)) {
        waitpid(child, nullptr, 0);
        m_reaped = true;
        m_stopped = true;
        error = "cannot start " + program.string() + ": " + std::strerror(childError);
        return false;
    }
    return true;
}

bool BotProcess::IsRunning() {
    if (m_pid <= 0 || m_reaped) {
        return false;
    }
    pid_t result = 0;
    do {
        result = waitpid(m_pid, nullptr, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == m_pid || (result < 0 && errno == ECHILD)) {
        m_reaped = true;
    }
    return !m_reaped;
}

bool BotProcess::SendTerminate() {
    if (m_pid <= 0 || m_stopped) {
        return false;
    }
    if (!IsRunning() && kill(-m_pid, 0) != 0) {
        m_stopped = true;
        return false;
    }
    kill(-m_pid, SIGTERM);
    return true;
}

void BotProcess::Finish(std::chrono::steady_clock::time_point deadline) {
    // Waits for the child and every process it left in its group, at most
    // until the deadline; whatever is still there then is killed, and the
    // killed get a moment to be reaped.
    const auto giveUp = deadline + kStopGrace;
    bool killed = false;
    for (;;) {
        IsRunning();
        // Members whose parent ended were handed to the arena (a subreaper).
        while (waitpid(-m_pid, nullptr, WNOHANG) > 0) {
        }
        if (m_reaped && kill(-m_pid, 0) != 0) {
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!killed && now >= deadline) {
            kill(-m_pid, SIGKILL);
            killed = true;
        } else if (killed && now >= giveUp) {
            break;
        }
        std::this_thread::sleep_for(kStopPollInterval);
    }
    if (!m_reaped) {
        while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        m_reaped = true;
    }
    m_stopped = true;
}

void BotProcess::Stop() {
    StopAll({this});
}

void BotProcess::StopAll(const std::vector<BotProcess*>& processes) {
    std::vector<BotProcess*> running;
    for (BotProcess* process : processes) {
        if (process != nullptr && process->SendTerminate()) {
            running.push_back(process);
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
    for (BotProcess* process : running) {
        process->Finish(deadline);
    }
}

}  // namespace Arena
