/*
 * Runs a bot through a forked keeper process and controls it by signalling that keeper. Start does
 * its allocating before the fork, then learns the outcome from two pipes: the status pipe brings
 * the bot's pid, the error pipe an errno or a bare end. The read end of the status pipe stays
 * open, and IsRunning looks there for the bot's end. Stopping goes through SendTerminate and then
 * Finish, and both depend on ReapKeeper to know whether the keeper's pid still belongs to it.
 */
#include "Server/BotProcess.h"

#include "Server/BotKeeper.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

namespace Arena {

namespace {

// waitpid has no timeout, so Finish sleeps this long between its checks on the keeper.
constexpr std::chrono::milliseconds kStopPollInterval{5};

/// The arena's own environment with `added` ("NAME=VALUE" each) put over it.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& added) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        const std::string_view name = variable.substr(0, variable.find('='));
        const bool replaced = std::any_of(added.begin(), added.end(), [&](const std::string& setting) {
            // The '=' must follow the name directly: "PATH=/bin" replaces PATH, while "PATHS=1"
            // leaves it alone. The size test comes first because it guards the index.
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
        // These pointers also break if the vector grows later, since a short string may hold its
        // characters inside the object that moves.
        pointers.push_back(word.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

int OpenForChild(const std::filesystem::path& path, int flags) {
    return open(path.c_str(), flags | O_CLOEXEC, 0644);
}

/// Reads exactly `size` bytes; false at an earlier end of the pipe.
bool ReadWhole(int descriptor, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = read(descriptor, bytes, size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A read error counts like an early end; bytes that arrived before it stay in `data`.
        if (got <= 0) {
            return false;
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

BotProcess::~BotProcess() {
    Stop();
    // Still open when the keeper had already ended by itself: SendTerminate then returns false and
    // Finish, which closes the pipe, is not run.
    if (m_status >= 0) {
        close(m_status);
    }
}

bool BotProcess::Start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       const std::filesystem::path& workDirectory, std::string& error,
                       const std::vector<std::string>& environment) {
    // m_keeper is not reset after a stop or a failed exec, so both use up the object. A failure
    // before or at the fork leaves it at -1, and Start may be called again.
    if (m_keeper > 0) {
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

    // The keeper may not allocate, so its argument and environment arrays are built here.
    // KeeperSetup only points into these locals, which stay valid in the child because
    // RunBotKeeper does not return.
    std::vector<std::string> words;
    words.push_back(program.string());
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = PointersTo(words);
    std::vector<std::string> variables = ChildEnvironment(environment);
    std::vector<char*> envp = PointersTo(variables);

    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int output = OpenForChild(workDirectory / "stdout.txt", O_WRONLY | O_CREAT | O_TRUNC);
    const int errors = OpenForChild(workDirectory / "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC);
    int errorPipe[2] = {-1, -1};
    int statusPipe[2] = {-1, -1};
    const bool ready = input >= 0 && output >= 0 && errors >= 0 && pipe2(errorPipe, O_CLOEXEC) == 0 &&
                       pipe2(statusPipe, O_CLOEXEC) == 0;
    // Saved at once, as the fork and the closes below may change errno.
    const int openError = errno;
    pid_t keeper = -1;
    if (ready) {
        KeeperSetup setup;
        setup.arena = getpid();
        setup.input = input;
        setup.stdoutFile = output;
        setup.stderrFile = errors;
        setup.errorPipe = errorPipe[1];
        setup.statusPipe = statusPipe[1];
        setup.directory = directory.c_str();
        setup.program = executable.c_str();
        setup.searchPath = searchPath;
        setup.argv = argv.data();
        setup.envp = envp.data();
        setup.maxLogBytes = m_limits.maxLogBytes;
        setup.maxFileBytes = m_limits.maxFileBytes;
        setup.stopGraceMs = static_cast<int>(kStopGrace.count());
        keeper = fork();
        if (keeper == 0) {
            RunBotKeeper(setup);
        }
    }
    const int forkError = errno;
    // The parent must give up its write ends before it reads. With errorPipe[1] still open here, a
    // successful exec would not end the pipe and the read below would block forever.
    for (const int descriptor : {input, output, errors, errorPipe[1], statusPipe[1]}) {
        if (descriptor >= 0) {
            close(descriptor);
        }
    }
    if (!ready || keeper < 0) {
        for (const int descriptor : {errorPipe[0], statusPipe[0]}) {
            if (descriptor >= 0) {
                close(descriptor);
            }
        }
        error = "cannot start " + program.string() + ": " + std::strerror(ready ? forkError : openError);
        return false;
    }
    m_keeper = keeper;
    m_keeperReaped = false;
    m_status = statusPipe[0];

    // The keeper sends the bot's pid first; the error pipe then ends at the
    // bot's exec, or carries the errno of what failed before it.
    pid_t bot = -1;
    // Blocks until the keeper has forked. A pid of -1 means that it could not start the bot.
    const bool gotPid = ReadWhole(m_status, &bot, sizeof bot);
    int childError = 0;
    const bool failed = ReadWhole(errorPipe[0], &childError, sizeof childError);
    close(errorPipe[0]);
    // Set only now: the two reads above have to wait, while IsRunning must not.
    fcntl(m_status, F_SETFL, O_NONBLOCK);
    if (!gotPid || bot <= 0 || failed) {
        m_botEnded = true;
        // The keeper outlives a bot that failed to exec and leaves its loop only after a terminate
        // signal, so it has to be stopped here too.
        Stop();
        error = "cannot start " + program.string() + ": " + std::strerror(failed ? childError : ECHILD);
        return false;
    }
    m_pid = bot;
    m_botEnded = false;
    return true;
}

bool BotProcess::IsRunning() {
    // The answer is final once true. Finish sets it when it closes the pipe, so the read below
    // does not use a closed descriptor.
    if (m_botEnded) {
        return false;
    }
    char ended = 0;
    const ssize_t got = read(m_status, &ended, 1);
    // A byte says the bot ended; the end of the pipe, that the keeper did.
    m_botEnded = got >= 0;
    return !m_botEnded;
}

bool BotProcess::ReapKeeper(int options) {
    if (m_keeperReaped) {
        return true;
    }
    pid_t result = 0;
    do {
        result = waitpid(m_keeper, nullptr, options);
    } while (result < 0 && errno == EINTR);
    // With WNOHANG a result of 0 means the keeper still runs. ECHILD means there is no such child
    // left to wait for, which counts as gone. The result is remembered because a reaped pid may be
    // given to another process.
    m_keeperReaped = result == m_keeper || (result < 0 && errno == ECHILD);
    return m_keeperReaped;
}

bool BotProcess::SendTerminate() {
    // A keeper that has not been reaped keeps its pid, even as a zombie, so the signal below
    // cannot hit a stranger.
    if (m_keeper <= 0 || ReapKeeper(WNOHANG)) {
        return false;
    }
    kill(m_keeper, SIGTERM);
    return true;
}

void BotProcess::Finish(std::chrono::steady_clock::time_point deadline) {
    // The keeper kills what is left at its own deadline, which is about this
    // one; it gets as long again before it is killed itself.
    const auto giveUp = deadline + kStopGrace;
    while (!ReapKeeper(WNOHANG) && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(kStopPollInterval);
    }
    if (!m_keeperReaped) {
        if (m_pid > 0) {
            // The negative pid addresses the whole process group, which the bot leads since
            // StartBot calls setpgid.
            kill(-m_pid, SIGKILL);
        }
        kill(m_keeper, SIGKILL);
        // Waiting without a timeout is fine here, as SIGKILL cannot be caught or ignored.
        ReapKeeper(0);
    }
    m_botEnded = true;
    if (m_status >= 0) {
        close(m_status);
        m_status = -1;
    }
}

void BotProcess::Stop() {
    StopAll({this});
}

// Signals every keeper before waiting for the first. Three bots that ignore the terminate signal
// thus take about one second together, not three. Null entries and bots whose keeper is gone are
// skipped.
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
