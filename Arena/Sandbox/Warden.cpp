/*
 * Runs a single-threaded event loop as the first process of a sandbox. Run blocks the signals,
 * opens the listener, launches the bot, then repeats: reap, measure, and wait in ppoll for the
 * channel, the signals, the relay or the next measuring time. Signals arrive as data on m_signals,
 * so no handler interrupts the other methods. m_terminating and m_limitHit end the measuring, and
 * m_stopped suspends it until the throttle's resume time. The loop returns only once termination
 * was asked for and no child is left, so the bot's own end does not stop it.
 */
#include "Sandbox/Warden.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "Sandbox/BotLaunch.h"
#include "Sandbox/DiskUsage.h"
#include "Sandbox/LimitNote.h"
#include "Sandbox/ProcessUsage.h"
#include "Sandbox/WardenChannel.h"

namespace Arena {

namespace {

// Monotonic, so a change of the system's clock cannot shift the measuring times.
std::int64_t Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Goes on after a partial write or an interruption and gives up on any other failure, as there is
// nowhere else to report it.
void Say(const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = write(STDERR_FILENO, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return;
        }
        written += static_cast<std::size_t>(count);
    }
}

void Send(int channel, WardenMessageKind kind, std::uint64_t value, WardenLimit limit = WardenLimit::NONE) {
    SendWardenMessage(channel, {kind, limit, value});
}

}  // namespace

// Keeps a reference to `options`, which must therefore outlive the warden.
Warden::Warden(const WardenOptions& options, int channel)
    : m_options(options), m_channel(channel), m_relay(channel) {}

Warden::~Warden() {
    if (m_signals >= 0) {
        close(m_signals);
    }
}

int Warden::Run() {
    // As PID 1 only the signals it takes are delivered at all: the terminate
    // signal from the keeper outside, and the children's.
    sigset_t handled;
    sigemptyset(&handled);
    sigaddset(&handled, SIGCHLD);
    sigaddset(&handled, SIGTERM);
    // Must come before signalfd and the launch: a blocked signal stays pending for the descriptor.
    // A child that ends between Reap and ppoll thus makes m_signals readable, and ppoll returns at
    // once.
    sigprocmask(SIG_BLOCK, &handled, nullptr);
    // A write to a closed pipe or socket then fails with EPIPE instead of killing the warden, and
    // with it the whole PID namespace.
    signal(SIGPIPE, SIG_IGN);
    m_signals = signalfd(-1, &handled, SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_signals < 0) {
        Say(std::string("[arena: the sandbox could not watch its processes: ") + std::strerror(errno) + "]\n");
        return 1;
    }
    // Listening starts before the launch, so that the bot's first connection finds a listener.
    if (!m_relay.Listen(reinterpret_cast<const sockaddr*>(&m_options.listen), m_options.listenLength)) {
        Say(std::string("[arena: the sandbox could not listen for the bot's connections: ") + std::strerror(errno) +
            "]\n");
        return 1;
    }
    // The warden runs as the bot's user in the same user namespace, so it
    // counts as one of the user's processes.
    int error = 0;
    m_bot = LaunchBot(m_options.command, m_options.processes + 1, error);
    Send(m_channel, WardenMessageKind::STARTED, static_cast<std::uint64_t>(error));
    const std::int64_t start = Now();
    if (m_options.cpuMillicores > 0) {
        // The CPU time used so far and `start` are the point from which the throttle begins.
        m_throttle.emplace(m_options.cpuMillicores, start, MeasureOtherProcesses().cpuNanoseconds);
    }
    m_nextSample = start;
    m_nextWalk = start;

    std::vector<pollfd> descriptors;
    for (;;) {
        Reap();
        if (m_terminating && !m_childrenLeft) {
            return 0;
        }
        Watch(Now());
        descriptors.clear();
        // The positions are fixed: 0 is the channel, 1 the signals, and the relay's follow. ppoll
        // skips a descriptor of -1, so a closed channel does not wake the loop again and again.
        descriptors.push_back({m_channelOpen ? m_channel : -1, POLLIN, 0});
        descriptors.push_back({m_signals, POLLIN, 0});
        m_relay.AddPollDescriptors(descriptors);
        const std::int64_t next = NextWatch();
        timespec wait{};
        if (next >= 0) {
            // A time already past becomes 0, because ppoll refuses a negative wait. 1,250,000,000
            // ns left become 1 s and 250,000,000 ns.
            const std::int64_t left = std::max<std::int64_t>(0, next - Now());
            wait.tv_sec = static_cast<time_t>(left / 1'000'000'000);
            wait.tv_nsec = static_cast<long>(left % 1'000'000'000);
        }
        // On a timeout or an interruption no revents need handling; the next round's Watch does
        // what is due. Without a next time the wait has no end but an event.
        if (ppoll(descriptors.data(), descriptors.size(), next >= 0 ? &wait : nullptr, nullptr) <= 0) {
            continue;
        }
        if (descriptors[1].revents != 0) {
            ReadSignals();
        }
        if (descriptors[0].revents != 0) {
            ReadChannel();
        }
        m_relay.HandlePoll(descriptors);
    }
}

// Collects every child that has ended, orphans handed to PID 1 included. It loops because several
// ends can merge into one SIGCHLD. A result of 0 means children still run; ECHILD means none is
// left, which lets Run return.
void Warden::Reap() {
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(-1, &status, WNOHANG);
        if (ended < 0 && errno == EINTR) {
            continue;
        }
        if (ended <= 0) {
            m_childrenLeft = !(ended < 0 && errno == ECHILD);
            return;
        }
        if (ended == m_bot) {
            // Forgotten at once, since the system may give the same pid to a later process, whose
            // end must not be sent as ENDED again.
            m_bot = -1;
            Send(m_channel, WardenMessageKind::ENDED, static_cast<std::uint64_t>(status));
        }
    }
}

// Reads until the non-blocking descriptor is empty. SIGCHLD needs no action here: waking the loop
// is enough, as Reap comes next.
void Warden::ReadSignals() {
    signalfd_siginfo info{};
    while (read(m_signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo == SIGTERM) {
            Terminate();
        }
    }
}

void Warden::ReadChannel() {
    WardenMessage message;
    int descriptor = -1;
    // The end of the channel returns false without setting errno. An old EAGAIN left there would
    // make it look like a passing failure, and the warden would not notice that the keeper is
    // gone.
    errno = 0;
    if (!ReceiveWardenMessage(m_channel, message, descriptor)) {
        if (errno != EPROTO && errno != EAGAIN && errno != EINTR) {
            // The keeper is gone: nobody is left to relay to or report to.
            m_channelOpen = false;
            Terminate();
        }
        return;
    }
    switch (message.kind) {
        case WardenMessageKind::CONNECTION:
            // The descriptor goes to the relay here, hence the return past the close below, which
            // is for descriptors attached to other kinds of message.
            m_relay.Answer(descriptor);
            return;
        case WardenMessageKind::TERMINATE:
            Terminate();
            break;
        default:
            break;
    }
    if (descriptor >= 0) {
        close(descriptor);
    }
}

void Warden::Terminate() {
    if (m_terminating) {
        return;
    }
    m_terminating = true;
    kill(-1, SIGTERM);
    // Stopped by the throttle, they would never see it.
    kill(-1, SIGCONT);
    m_stopped = false;
}

// Kills before it reports. m_limitHit makes Watch return early from then on, so one limit is
// reported once. m_terminating stays as it is: Run goes on reaping and serving the channel until
// told to end.
void Warden::StopAtLimit(WardenLimit limit, std::uint64_t measured, std::uint64_t maximum, bool tooDeep) {
    m_limitHit = true;
    kill(-1, SIGKILL);
    Send(m_channel, WardenMessageKind::LIMIT, measured, limit);
    Say(FormatLimitNote(limit, measured, maximum, m_options.measured, tooDeep));
}

std::int64_t Warden::NextWatch() const {
    if (m_terminating || m_limitHit) {
        return -1;
    }
    if (m_stopped) {
        // m_stopped is set only from the throttle's answer, so m_throttle holds a value here.
        return m_throttle->ResumeTime();
    }
    return std::min(m_nextSample, m_nextWalk);
}

void Warden::Watch(std::int64_t now) {
    if (m_terminating || m_limitHit) {
        return;
    }
    if (m_stopped) {
        if (now < m_throttle->ResumeTime()) {
            return;  // stopped processes use nothing more
        }
        m_stopped = false;
        kill(-1, SIGCONT);
    }
    if (now >= m_nextSample) {
        const ProcessUsage usage = MeasureOtherProcesses();
        if (usage.residentBytes > m_options.memoryBytes) {
            StopAtLimit(WardenLimit::MEMORY, usage.residentBytes, m_options.memoryBytes);
            return;
        }
        // Holds without a throttle; with one, its own time replaces this below.
        m_nextSample = now + kSampleNanoseconds;
        if (m_throttle) {
            m_stopped = m_throttle->Update(now, usage.cpuNanoseconds);
            if (m_stopped) {
                kill(-1, SIGSTOP);
            }
            m_nextSample = m_throttle->NextSampleTime();
        }
    }
    // A walk that falls due while the processes are stopped stays due and is made after they
    // continue.
    if (now >= m_nextWalk && !m_stopped) {
        const DiskUsage disk = MeasureDisk(m_options.measured, m_options.diskFiles);
        const std::int64_t done = Now();
        if (disk.tooDeep || disk.entries > m_options.diskFiles) {
            StopAtLimit(WardenLimit::DISK_FILES, disk.entries, m_options.diskFiles, disk.tooDeep);
            return;
        }
        if (disk.bytes > m_options.diskBytes) {
            StopAtLimit(WardenLimit::DISK_BYTES, disk.bytes, m_options.diskBytes);
            return;
        }
        // Counted from the end of the walk. If `done - now` is 5 ms the next walk waits 100 ms; at
        // 0.5 ms the product is 10 ms, and the minimum of 20 ms applies.
        m_nextWalk = done + std::max(kSampleNanoseconds, kWalkSpacing * (done - now));
    }
}

}  // namespace Arena
