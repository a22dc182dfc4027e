#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Sandbox/SandboxSettings.h"
#include "Sandbox/WardenChannel.h"

namespace Arena {

/// A bot program run under a keeper process: its own working directory,
/// standard input reading from /dev/null, standard output and error copied
/// into files of that directory up to a limit, a file-size limit, and its own
/// process group; in a sandbox when one is set. Stopping it ends every
/// process it started, including those that left its group or session; so
/// does the death of the arena.
class BotProcess {
public:
    /// Time a stopped bot gets between the terminate and the kill signal.
    static constexpr std::chrono::milliseconds kStopGrace{1000};

    BotProcess() = default;
    /// Stops the bot if it is still running.
    ~BotProcess();
    BotProcess(const BotProcess&) = delete;
    BotProcess& operator=(const BotProcess&) = delete;

    /// The limits of the next Start.
    void SetLimits(const BotLimits& limits) { m_limits = limits; }

    /// Starts the next Start in a sandbox made with `settings`, whose warden
    /// listens on `host`:`port` inside for the bot's connections and whose
    /// keeper connects each of them to the arena listening there outside.
    void SetSandbox(const SandboxSettings& settings, const std::string& host, std::uint16_t port);

    bool IsSandboxed() const { return m_sandbox.has_value(); }

    /// A sandboxed bot's keeper opened the connection the arena sees coming
    /// from `peer`: so it is this bot's. False without a sandbox.
    bool OpenedConnectionFrom(const sockaddr_in& peer);

    /// The limit the sandbox stopped the bot for, said for its author
    /// ("went over its memory limit of 2048 MB"); empty while none was hit.
    std::string LimitHit();
    /// Waits until the bot has ended, at most `wait`; whether it has. The
    /// warden reports a limit before it ends the bot, and the report comes
    /// through the keeper, so it may come after the connection the limit cut.
    bool WaitUntilEnded(std::chrono::milliseconds wait);

    /// Starts `program` with `arguments` after the program name, in
    /// `workDirectory` (created when missing); its output goes to stdout.txt and
    /// stderr.txt there. It inherits the arena's environment, with each
    /// "NAME=VALUE" of `environment` added or replacing a variable of that name.
    /// False with a one-line `error` when the program could not be started
    /// (including a failed exec). Only one start per object.
    bool Start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& workDirectory, std::string& error,
               const std::vector<std::string>& environment = {});

    /// The bot's process id, which is also its process group id; -1 before Start.
    pid_t GetPid() const { return m_pid; }

    /// Whether the bot itself is still running.
    bool IsRunning();

    /// How the bot ended, for its author: "exited with status 1", "killed by
    /// signal 11 (Segmentation fault)"; empty while it runs.
    std::string DescribeEnd();

    /// Stops the bot and everything it started: terminate, up to kStopGrace to
    /// end, then kill; all are reaped. Does nothing when it was never started
    /// or is stopped.
    void Stop();

    /// Stops several bots in parallel, so they share one grace period.
    static void StopAll(const std::vector<BotProcess*>& processes);

private:
    /// Asks the keeper to stop the bot; false when nothing was running.
    bool SendTerminate();
    /// Waits for the keeper, which kills what is left at `deadline`.
    void Finish(std::chrono::steady_clock::time_point deadline);
    /// Reaps the keeper if it has ended; true when it is gone.
    bool ReapKeeper(int options);
    /// Takes every report the keeper has written so far.
    void ReadReports();

    struct Sandbox {
        SandboxSettings settings;
        std::string host;
        std::uint16_t port = 0;
    };

    BotLimits m_limits;
    std::optional<Sandbox> m_sandbox;
    std::vector<std::uint64_t> m_connections;  ///< (IPv4 << 16) | port of each one the keeper opened
    WardenLimit m_limitHit = WardenLimit::NONE;
    std::uint64_t m_limitMeasure = 0;
    pid_t m_keeper = -1;
    pid_t m_pid = -1;
    int m_status = -1;  ///< the keeper's status pipe: readable once the bot ended
    bool m_botEnded = true;
    int m_endStatus = 0;  ///< the bot's wait status once it ended
    bool m_keeperReaped = true;
};

}  // namespace Arena
