#include "Server/BotKeeper.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "Sandbox/WardenChannel.h"

// Everything here runs in a child forked from the arena, which may have other
// threads: only system calls and plain stack work, no allocation, no locks.

namespace Arena {

namespace {

constexpr int kKillPassIntervalMs = 2;
/// How long a connection to the arena may take; on loopback it is at once
/// unless the arena's queue is full.
constexpr int kConnectTimeoutMs = 2000;
constexpr std::size_t kCopyChunk = 16 * 1024;
constexpr std::size_t kChildListChunk = 4096;

struct Capture {
    int pipe = -1;  ///< the read end; -1 once the last writer has gone
    int file = -1;
    std::size_t written = 0;
    bool cut = false;
};

long long NowMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

void WriteAll(int descriptor, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(descriptor, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

/// Copies what the pipe holds now into the file, up to the limit; past it the
/// bytes are read and dropped, so the bot never blocks on a full pipe.
void Drain(Capture& capture, std::size_t limit) {
    char buffer[kCopyChunk];
    while (capture.pipe >= 0) {
        const ssize_t got = read(capture.pipe, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return;  // nothing more for now
        }
        if (got == 0) {
            close(capture.pipe);
            capture.pipe = -1;
            return;
        }
        const std::size_t size = static_cast<std::size_t>(got);
        const std::size_t keep = capture.written < limit ? std::min(size, limit - capture.written) : 0;
        WriteAll(capture.file, buffer, keep);
        capture.written += keep;
        if (keep < size && !capture.cut) {
            char note[160];
            WriteAll(capture.file, note, FormatLogCutNote(limit, note, sizeof note));
            capture.cut = true;
        }
    }
}

/// Sends `signal` to every direct child of the keeper. As their subreaper the
/// keeper inherits whatever the bot's processes leave behind, so repeated
/// passes reach every descendant, whatever session or group it moved to.
void SignalChildren(int signal) {
    const int list = open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
    if (list < 0) {
        return;
    }
    char buffer[kChildListChunk];
    pid_t pid = 0;
    for (;;) {
        const ssize_t got = read(list, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        for (ssize_t index = 0; index < got; ++index) {
            const char character = buffer[index];
            if (character >= '0' && character <= '9') {
                pid = pid * 10 + (character - '0');
            } else if (pid > 0) {
                kill(pid, signal);
                pid = 0;
            }
        }
    }
    if (pid > 0) {
        kill(pid, signal);
    }
    close(list);
}

void ReportErrno(int errorPipe, int error) {
    WriteAll(errorPipe, reinterpret_cast<const char*>(&error), sizeof error);
}

// Closes every descriptor from `first` to `last`. Without close_range (older
// kernels, seccomp filters) it closes them one by one, up to the highest
// descriptor the process may hold.
void CloseRange(unsigned int first, unsigned int last) {
    if (syscall(SYS_close_range, first, last, 0U) == 0) {
        return;
    }
    rlimit limit{};
    unsigned long long end = last;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= end) {
        end = limit.rlim_cur - 1;
    }
    for (unsigned long long descriptor = first; descriptor <= end; ++descriptor) {
        close(static_cast<int>(descriptor));
    }
}

// The keeper lives as long as its bot, and a fork copies every descriptor of
// the arena, close-on-exec or not: in a tournament that includes the listening
// sockets of other matches, which would then stay bound after their match and
// keep the next match on that host from listening. So it closes all but the
// standard streams and its own. Sorting in place: no allocation after a fork.
void CloseAllDescriptorsBut(int* keep, std::size_t count) {
    std::sort(keep, keep + count);
    unsigned int next = 3;
    for (std::size_t index = 0; index < count; ++index) {
        if (keep[index] < 0 || static_cast<unsigned int>(keep[index]) < next) {
            continue;
        }
        if (static_cast<unsigned int>(keep[index]) > next) {
            CloseRange(next, static_cast<unsigned int>(keep[index]) - 1);
        }
        next = static_cast<unsigned int>(keep[index]) + 1;
    }
    CloseRange(next, ~0U);
}

/// Hands the warden's end of the channel to the bot as the warden's fixed
/// descriptor without losing the error pipe, which may sit there; false
/// with errno set when that fails.
bool PlaceWardenChannel(int wardenEnd, int& errorPipe) {
    if (errorPipe == kWardenChannelDescriptor) {
        errorPipe = fcntl(errorPipe, F_DUPFD_CLOEXEC, kWardenChannelDescriptor + 1);
        if (errorPipe < 0) {
            return false;
        }
    }
    if (wardenEnd == kWardenChannelDescriptor) {
        return fcntl(wardenEnd, F_SETFD, 0) == 0;  // dup2 onto itself would keep close-on-exec
    }
    return dup2(wardenEnd, kWardenChannelDescriptor) >= 0;
}

/// Gives up root for the bot's user; the kernel clears the parent-death
/// signal on that change, so it is set again afterwards.
bool SwitchUser(const KeeperSetup& setup, pid_t keeper) {
    if (setgroups(0, nullptr) != 0 || setgid(setup.gid) != 0 || setuid(setup.uid) != 0) {
        return false;
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    return getppid() == keeper;
}

[[noreturn]] void StartBot(const KeeperSetup& setup, pid_t keeper, int output, int errors) {
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    // Ignored signals stay ignored across exec: the bot gets the defaults.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD, SIGXFSZ}) {
        sigaction(signal, &defaults, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != keeper) {
        _exit(127);
    }
    int errorPipe = setup.errorPipe;
    // Soft and hard alike, so the bot cannot raise it again.
    const rlimit fileSize{static_cast<rlim_t>(setup.maxFileBytes), static_cast<rlim_t>(setup.maxFileBytes)};
    int failure = 0;
    if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0 || dup2(setup.input, STDIN_FILENO) < 0 ||
        dup2(output, STDOUT_FILENO) < 0 || dup2(errors, STDERR_FILENO) < 0 || chdir(setup.directory) != 0 ||
        (setup.wardenEnd >= 0 && !PlaceWardenChannel(setup.wardenEnd, errorPipe)) ||
        (setup.switchUser && !SwitchUser(setup, keeper))) {
        failure = errno;
    } else {
        if (setup.searchPath) {
            execvpe(setup.program, setup.argv, setup.envp);
        } else {
            execve(setup.program, setup.argv, setup.envp);
        }
        failure = errno;
    }
    ReportErrno(errorPipe, failure);
    _exit(127);
}

void Report(int statusPipe, WardenMessageKind kind, std::uint64_t value, WardenLimit limit = WardenLimit::NONE) {
    WardenMessage message;
    message.kind = kind;
    message.limit = limit;
    message.value = value;
    unsigned char wire[kWardenMessageBytes];
    EncodeWardenMessage(message, wire);
    // Shorter than PIPE_BUF: the arena never reads half a report.
    WriteAll(statusPipe, reinterpret_cast<const char*>(wire), sizeof wire);
}

/// A connection to the arena for the bot, non-blocking as the warden wants
/// it, with the address it was made from in `from`; -errno when it failed.
int ConnectToArena(const sockaddr_in& arena, std::uint64_t& from) {
    const int connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (connection < 0) {
        return -errno;
    }
    int error = 0;
    if (connect(connection, reinterpret_cast<const sockaddr*>(&arena), sizeof arena) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd pending{connection, POLLOUT, 0};
            int ready = 0;
            do {
                ready = poll(&pending, 1, kConnectTimeoutMs);
            } while (ready < 0 && errno == EINTR);
            socklen_t size = sizeof error;
            if (ready <= 0) {
                error = ETIMEDOUT;
            } else if (getsockopt(connection, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
                error = errno;
            }
        }
    }
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (error == 0 && getsockname(connection, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
        error = errno;
    }
    if (error != 0) {
        close(connection);
        return -error;
    }
    from = (static_cast<std::uint64_t>(ntohl(local.sin_addr.s_addr)) << 16) | ntohs(local.sin_port);
    return connection;
}

/// What the keeper of a sandboxed bot does with one message of the warden.
struct WardenState {
    int channel = -1;
    int errorPipe = -1;  ///< open until the warden says whether the bot started
    bool endReported = false;
};

void HandleWardenMessage(const KeeperSetup& setup, WardenState& warden, const WardenMessage& message) {
    switch (message.kind) {
        case WardenMessageKind::STARTED:
            if (warden.errorPipe >= 0) {
                if (message.value != 0) {
                    ReportErrno(warden.errorPipe, static_cast<int>(message.value));
                }
                close(warden.errorPipe);
                warden.errorPipe = -1;
            }
            break;
        case WardenMessageKind::CONNECT: {
            std::uint64_t from = 0;
            const int connection = ConnectToArena(setup.arenaAddress, from);
            WardenMessage answer;
            answer.kind = WardenMessageKind::CONNECTION;
            if (connection < 0) {
                answer.value = static_cast<std::uint64_t>(-connection);
                SendWardenMessage(warden.channel, answer);
                break;
            }
            // Reported before the bot can send a byte on it, so the arena
            // knows whose connection it is by the time a line arrives.
            Report(setup.statusPipe, WardenMessageKind::CONNECTED, from);
            SendWardenMessage(warden.channel, answer, connection);
            close(connection);
            break;
        }
        case WardenMessageKind::ENDED:
            if (!warden.endReported) {
                warden.endReported = true;
                Report(setup.statusPipe, WardenMessageKind::ENDED, message.value);
            }
            break;
        case WardenMessageKind::LIMIT:
            Report(setup.statusPipe, WardenMessageKind::LIMIT, message.value, message.limit);
            break;
        default:
            break;  // nothing else comes from a warden
    }
}

void ReadWarden(const KeeperSetup& setup, WardenState& warden) {
    while (warden.channel >= 0) {
        WardenMessage message;
        int descriptor = -1;
        if (!ReceiveWardenMessage(warden.channel, message, descriptor)) {
            if (errno != EAGAIN && errno != EPROTO) {
                close(warden.channel);
                warden.channel = -1;
            }
            return;
        }
        if (descriptor >= 0) {
            close(descriptor);  // a warden hands nothing over
        }
        HandleWardenMessage(setup, warden, message);
    }
}

bool MakeCapturePipe(int ends[2]) {
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    // Only the keeper's end is non-blocking: the bot writes as to any pipe.
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    return true;
}

}  // namespace

std::size_t FormatLogCutNote(std::size_t limit, char* note, std::size_t size) {
    static constexpr char kBefore[] = "\n[arena: output cut here at its limit of ";
    static constexpr char kAfter[] = " bytes; the rest was dropped]\n";
    char digits[24];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + limit % 10);
        limit /= 10;
    } while (limit > 0);
    std::size_t length = 0;
    const auto put = [&](char character) {
        if (length < size) {
            note[length++] = character;
        }
    };
    for (const char character : kBefore) {
        if (character != '\0') {
            put(character);
        }
    }
    while (count > 0) {
        put(digits[--count]);
    }
    for (const char character : kAfter) {
        if (character != '\0') {
            put(character);
        }
    }
    return length;
}

void RunBotKeeper(const KeeperSetup& setup) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // Ctrl-C and a closed terminal reach the arena, which then stops the
    // keeper with the terminate signal; only that signal ends it.
    for (const int signal : {SIGINT, SIGHUP, SIGQUIT, SIGPIPE}) {
        sigaction(signal, &ignore, nullptr);
    }
    sigset_t handled;
    sigemptyset(&handled);
    sigaddset(&handled, SIGTERM);
    sigaddset(&handled, SIGCHLD);
    sigprocmask(SIG_SETMASK, &handled, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != setup.arena) {
        _exit(0);  // the arena died before the bot was started
    }
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    if (setup.placeOnCores) {
        // Inherited by everything the keeper starts; on failure the bot
        // runs where it would have anyway.
        sched_setaffinity(0, sizeof setup.cores, &setup.cores);
    }
    int keep[] = {setup.input,      setup.stdoutFile, setup.stderrFile, setup.errorPipe,
                  setup.statusPipe, setup.channel,    setup.wardenEnd};
    CloseAllDescriptorsBut(keep, std::size(keep));

    const bool sandboxed = setup.channel >= 0;
    const pid_t keeper = getpid();
    const int signals = signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK);
    int output[2] = {-1, -1};
    int errors[2] = {-1, -1};
    pid_t bot = -1;
    if (signals < 0 || !MakeCapturePipe(output) || !MakeCapturePipe(errors) ||
        (sandboxed && fcntl(setup.channel, F_SETFL, O_NONBLOCK) != 0)) {
        ReportErrno(setup.errorPipe, errno);
    } else {
        bot = fork();
        if (bot == 0) {
            StartBot(setup, keeper, output[1], errors[1]);
        }
        if (bot < 0) {
            ReportErrno(setup.errorPipe, errno);
        }
    }
    WardenState warden;
    warden.channel = bot > 0 ? setup.channel : -1;
    // Without a sandbox the bot's exec closes the error pipe; in one, the
    // warden's word on the exec inside decides, so the keeper holds it open.
    warden.errorPipe = bot > 0 && sandboxed ? setup.errorPipe : -1;
    for (const int descriptor : {output[1], errors[1], setup.input, setup.wardenEnd}) {
        if (descriptor >= 0) {
            close(descriptor);
        }
    }
    if (warden.errorPipe < 0 && setup.errorPipe >= 0) {
        close(setup.errorPipe);
    }
    if (warden.channel < 0 && setup.channel >= 0) {
        close(setup.channel);
    }
    Report(setup.statusPipe, WardenMessageKind::BOT, bot > 0 ? static_cast<std::uint64_t>(bot) : 0);
    if (bot < 0) {
        _exit(127);
    }

    Capture captures[2] = {{output[0], setup.stdoutFile}, {errors[0], setup.stderrFile}};
    bool stopping = false;
    bool killing = false;
    long long killAt = 0;
    for (;;) {
        pollfd descriptors[4] = {{signals, POLLIN, 0},
                                 {captures[0].pipe, POLLIN, 0},
                                 {captures[1].pipe, POLLIN, 0},
                                 {warden.channel, POLLIN, 0}};
        int timeout = -1;
        if (killing) {
            timeout = kKillPassIntervalMs;
        } else if (stopping) {
            timeout = static_cast<int>(std::max(0LL, killAt - NowMilliseconds()));
        }
        poll(descriptors, 4, timeout);
        for (Capture& capture : captures) {
            Drain(capture, setup.maxLogBytes);
        }
        ReadWarden(setup, warden);

        signalfd_siginfo info{};
        while (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            if (info.ssi_signo == SIGTERM && !stopping) {
                stopping = true;
                killAt = NowMilliseconds() + setup.stopGraceMs;
                if (sandboxed) {
                    // Bubblewrap would die at once on the signal and take
                    // the bot without its grace: the warden passes it on.
                    WardenMessage terminate;
                    terminate.kind = WardenMessageKind::TERMINATE;
                    if (warden.channel < 0 || !SendWardenMessage(warden.channel, terminate)) {
                        killAt = NowMilliseconds();
                    }
                } else {
                    kill(-bot, SIGTERM);
                    SignalChildren(SIGTERM);
                }
            }
        }
        bool childrenLeft = true;
        for (;;) {
            int status = 0;
            const pid_t ended = waitpid(-1, &status, WNOHANG);
            if (ended == bot) {
                if (warden.errorPipe >= 0) {
                    // Bubblewrap gave up before the warden ran.
                    ReportErrno(warden.errorPipe, kSandboxFailed);
                    close(warden.errorPipe);
                    warden.errorPipe = -1;
                }
                ReadWarden(setup, warden);
                if (!warden.endReported) {
                    // The output the bot wrote before it ended is in the files by now.
                    warden.endReported = true;
                    Report(setup.statusPipe, WardenMessageKind::ENDED, static_cast<std::uint64_t>(status));
                }
            }
            if (ended <= 0) {
                childrenLeft = !(ended < 0 && errno == ECHILD);
                break;
            }
        }
        if (stopping && !childrenLeft) {
            break;
        }
        if (stopping && !killing && NowMilliseconds() >= killAt) {
            killing = true;
        }
        if (killing) {
            // In a sandbox this ends bubblewrap, and with it every process inside.
            kill(-bot, SIGKILL);
            SignalChildren(SIGKILL);
        }
    }
    // Every process that could write to the pipes has ended: take their last bytes.
    for (Capture& capture : captures) {
        Drain(capture, setup.maxLogBytes);
    }
    _exit(0);
}

}  // namespace Arena
