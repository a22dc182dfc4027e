#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

#include "Sandbox/CpuThrottle.h"
#include "Sandbox/Relay.h"
#include "Sandbox/WardenChannel.h"
#include "Sandbox/WardenOptions.h"

namespace Arena {

/// The first process inside a bot's sandbox, PID 1 of its PID namespace. It
/// starts the bot (STARTED, later ENDED over the channel), relays the bot's
/// connections, measures its processes and folders against their limits
/// (LIMIT, a line on the bot's standard error, and every bot process killed),
/// holds it to its CPU share by stopping and continuing all its processes,
/// and reaps every orphan. On TERMINATE, the terminate signal or the end of
/// the channel it sends the terminate signal to every process and returns
/// once none is left.
class Warden {
public:
    /// Time between two measures of the processes when no throttle asks for more.
    static constexpr std::int64_t kSampleNanoseconds = 20'000'000;
    /// A walk of the folders waits at least this many times its own length
    /// before the next, so that a large tree costs a bounded share of a core.
    static constexpr std::int64_t kWalkSpacing = 20;

    /// `channel`: the warden channel to the keeper.
    Warden(const WardenOptions& options, int channel);
    ~Warden();
    Warden(const Warden&) = delete;
    Warden& operator=(const Warden&) = delete;

    /// Runs the sandbox; the process's exit status: 0 after every process
    /// ended, 1 when the sandbox could not be set up (said on standard error).
    int Run();

private:
    void Reap();
    void ReadSignals();
    void ReadChannel();
    void Terminate();
    /// Measures what is due by `now`.
    void Watch(std::int64_t now);
    void StopAtLimit(WardenLimit limit, std::uint64_t measured, std::uint64_t maximum, bool tooDeep = false);
    /// When Watch has something to do next; -1 for never.
    std::int64_t NextWatch() const;

    const WardenOptions& m_options;
    int m_channel;
    bool m_channelOpen = true;
    int m_signals = -1;
    Relay m_relay;
    pid_t m_bot = -1;
    bool m_childrenLeft = true;
    bool m_terminating = false;
    bool m_limitHit = false;
    std::optional<CpuThrottle> m_throttle;
    bool m_stopped = false;  ///< by the throttle, until its resume time
    std::int64_t m_nextSample = 0;
    std::int64_t m_nextWalk = 0;
};

}  // namespace Arena
