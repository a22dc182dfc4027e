#include "Server/BotProcess.h"

#include "Server/BotKeeper.h"

#include "Sandbox/CorePlacement.h"
#include "Sandbox/SandboxCommand.h"
#include "Sandbox/SandboxProbe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>
#include <thread>

namespace Arena {

namespace {

constexpr std::chrono::milliseconds kStopPollInterval{5};
constexpr std::uint64_t kMegabyte = 1024 * 1024;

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
    return open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0644);
}

/// Where the keeper connects for a sandboxed bot: the arena's own address,
/// or loopback where it listens on every address.
sockaddr_in ArenaAddress(const std::string& host, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 || address.sin_addr.s_addr == htonl(INADDR_ANY)) {
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    return address;
}

/// A root-run arena starts sandboxed bots as an unprivileged user, who must
/// own the bot's folder and reach it and the program; false with `error`
/// saying what stands in the way.
bool GiveToSandboxUser(const SandboxUser& user, const std::string& directory, const std::filesystem::path& program,
                       std::string& error) {
    // Whether the program itself may be run, its exec in the sandbox tells.
    for (const std::filesystem::path& needed : {std::filesystem::path(directory), program.parent_path()}) {
        if (!needed.empty() && !ReachableBy(needed, user)) {
            error = "cannot start it in its sandbox: the user " + user.name +
                    ", as whom a root-run arena starts bots, cannot reach " + needed.string() +
                    " (a folder on the way is private): use folders every user can pass through";
            return false;
        }
    }
    if (lchown(directory.c_str(), user.uid, user.gid) != 0) {
        error = "cannot give " + directory + " to the user " + user.name + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

/// The last line with text in a small file, for an error message.
std::string LastLine(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::string last = "see " + path.string();
    for (std::string line; std::getline(file, line);) {
        if (!line.empty()) {
            last = line;
        }
    }
    return last;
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

void BotProcess::SetSandbox(const SandboxSettings& settings, const std::string& host, std::uint16_t port) {
    m_sandbox = Sandbox{settings, host, port};
}

bool BotProcess::Start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       const std::filesystem::path& workDirectory, std::string& error,
                       const std::vector<std::string>& environment) {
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
    const std::string directory = std::filesystem::absolute(workDirectory).string();
    // The child changes its directory before exec, so a relative program path
    // is resolved here; a bare name is looked up on PATH as a shell would.
    bool searchPath = program.string().find('/') == std::string::npos;
    const std::filesystem::path resolved = searchPath ? program : std::filesystem::absolute(program);
    if (m_sandbox && m_sandbox->settings.user && !GiveToSandboxUser(*m_sandbox->settings.user, directory,
                                                                    searchPath ? "" : resolved, error)) {
        return false;
    }

    std::vector<std::string> words;
    if (m_sandbox) {
        words = SandboxCommand(m_sandbox->settings, m_limits,
                               {resolved, arguments, directory, m_sandbox->host, m_sandbox->port});
        searchPath = false;
    } else {
        words.push_back(program.string());
        words.insert(words.end(), arguments.begin(), arguments.end());
    }
    const std::string executable = m_sandbox ? words.front() : resolved.string();
    std::vector<char*> argv = PointersTo(words);
    std::vector<std::string> variables = ChildEnvironment(environment);
    std::vector<char*> envp = PointersTo(variables);

    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int output = OpenForChild(workDirectory / "stdout.txt", O_WRONLY | O_CREAT | O_TRUNC);
    const int errors = OpenForChild(workDirectory / "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC);
    int errorPipe[2] = {-1, -1};
    int statusPipe[2] = {-1, -1};
    int channel[2] = {-1, -1};
    const bool ready = input >= 0 && output >= 0 && errors >= 0 && pipe2(errorPipe, O_CLOEXEC) == 0 &&
                       pipe2(statusPipe, O_CLOEXEC) == 0 &&
                       (!m_sandbox || socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) == 0);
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
        if (m_sandbox) {
            setup.channel = channel[0];
            setup.wardenEnd = channel[1];
            setup.arenaAddress = ArenaAddress(m_sandbox->host, m_sandbox->port);
            const std::vector<int> cores = ArenaCorePlacement().Next(m_limits.cpuMillicores);
            if (!cores.empty()) {
                setup.placeOnCores = true;
                setup.cores = CpuSetOf(cores);
            }
            if (m_sandbox->settings.user) {
                setup.switchUser = true;
                setup.uid = m_sandbox->settings.user->uid;
                setup.gid = m_sandbox->settings.user->gid;
            }
        }
        keeper = fork();
        if (keeper == 0) {
            RunBotKeeper(setup);
        }
    }
    const int forkError = errno;
    for (const int descriptor : {input, output, errors, errorPipe[1], statusPipe[1], channel[0], channel[1]}) {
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

    // The keeper reports the bot's pid first; the error pipe then ends once
    // the bot runs, or carries the errno of what failed before it.
    unsigned char wire[kWardenMessageBytes];
    const bool gotPid = ReadWhole(m_status, wire, sizeof wire);
    const WardenMessage first = DecodeWardenMessage(wire);
    const pid_t bot = gotPid && first.kind == WardenMessageKind::BOT ? static_cast<pid_t>(first.value) : 0;
    int childError = 0;
    const bool failed = ReadWhole(errorPipe[0], &childError, sizeof childError);
    close(errorPipe[0]);
    fcntl(m_status, F_SETFL, O_NONBLOCK);
    if (bot <= 0 || failed) {
        m_botEnded = true;
        Stop();
        error = "cannot start " + program.string() + ": " +
                (failed && childError == kSandboxFailed
                     ? "the sandbox could not be made: " + LastLine(workDirectory / "stderr.txt")
                     : std::string(std::strerror(failed ? childError : ECHILD)));
        return false;
    }
    m_pid = bot;
    m_botEnded = false;
    return true;
}

void BotProcess::ReadReports() {
    while (m_status >= 0) {
        unsigned char wire[kWardenMessageBytes];
        const ssize_t got = read(m_status, wire, sizeof wire);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got == 0) {
            m_botEnded = true;  // the keeper is gone, and the bot with it
        }
        if (got != static_cast<ssize_t>(sizeof wire)) {
            return;
        }
        const WardenMessage report = DecodeWardenMessage(wire);
        if (report.kind == WardenMessageKind::ENDED) {
            m_botEnded = true;
            m_endStatus = static_cast<int>(report.value);
        } else if (report.kind == WardenMessageKind::CONNECTED) {
            m_connections.push_back(report.value);
        } else if (report.kind == WardenMessageKind::LIMIT && m_limitHit == WardenLimit::NONE) {
            m_limitHit = report.limit;
            m_limitMeasure = report.value;
        }
    }
}

bool BotProcess::IsRunning() {
    ReadReports();
    return !m_botEnded;
}

std::string BotProcess::DescribeEnd() {
    if (IsRunning()) {
        return "";
    }
    if (WIFSIGNALED(m_endStatus)) {
        const int signal = WTERMSIG(m_endStatus);
        return "killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
    }
    return "exited with status " + std::to_string(WEXITSTATUS(m_endStatus));
}

bool BotProcess::OpenedConnectionFrom(const sockaddr_in& peer) {
    ReadReports();
    const std::uint64_t from = (static_cast<std::uint64_t>(ntohl(peer.sin_addr.s_addr)) << 16) | ntohs(peer.sin_port);
    return m_sandbox && std::find(m_connections.begin(), m_connections.end(), from) != m_connections.end();
}

bool BotProcess::WaitUntilEnded(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    ReadReports();
    while (!m_botEnded && m_status >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd status{m_status, POLLIN, 0};
        if (poll(&status, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            break;
        }
        ReadReports();
    }
    return m_botEnded;
}

std::string BotProcess::LimitHit() {
    ReadReports();
    const auto megabytes = [](std::uint64_t bytes) { return std::to_string((bytes + kMegabyte - 1) / kMegabyte); };
    switch (m_limitHit) {
        case WardenLimit::MEMORY:
            return "went over its memory limit of " + megabytes(m_limits.maxMemoryBytes) + " MB (" +
                   megabytes(m_limitMeasure) + " MB in use)";
        case WardenLimit::DISK_BYTES:
            return "went over its disk limit of " + megabytes(m_limits.maxDiskBytes) + " MB (" +
                   megabytes(m_limitMeasure) + " MB written)";
        case WardenLimit::DISK_FILES:
            return "went over its limit of " + std::to_string(m_limits.maxDiskFiles) + " files (" +
                   std::to_string(m_limitMeasure) + " made)";
        case WardenLimit::NONE:
            break;
    }
    return "";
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
