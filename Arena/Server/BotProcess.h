#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace Arena {

/// A bot program run as a child process: its own working directory, standard
/// input reading from /dev/null, standard output and error in files of that
/// directory, and its own process group, so that stopping it stops whatever it
/// started too. The child is killed if the arena dies without stopping it.
class BotProcess {
public:
    /// Time a stopped bot gets between the terminate and the kill signal.
    static constexpr std::chrono::milliseconds kStopGrace{1000};

    BotProcess() = default;
    /// Stops the bot if it is still running.
    ~BotProcess();
    BotProcess(const BotProcess&) = delete;
    BotProcess& operator=(const BotProcess&) = delete;

    /// Starts `program` with `arguments` after the program name, in
    /// `workDirectory` (created when missing); its output goes to stdout.txt and
    /// stderr.txt there. It inherits the arena's environment, with each
    /// "NAME=VALUE" of `environment` added or replacing a variable of that name.
    /// False with a one-line `error` when the program could not be started
    /// (including a failed exec). Only one start per object.
    bool Start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& workDirectory, std::string& error,
               const std::vector<std::string>& environment = {});

    /// The child's process id, which is also its process group id; -1 before Start.
    pid_t GetPid() const { return m_pid; }

    /// Whether the child itself is still running; reaps it when it has ended.
    bool IsRunning();

    /// Stops the process group: terminate, up to kStopGrace to end, then kill;
    /// the child is reaped. Does nothing when it was never started or is stopped.
    void Stop();

    /// Stops several bots in parallel, so they share one grace period.
    static void StopAll(const std::vector<BotProcess*>& processes);

private:
    /// Sends the terminate signal to the group; false when nothing was running.
    bool SendTerminate();
    /// After the grace period: kills what is left of the group and reaps the child.
    void Finish(std::chrono::steady_clock::time_point deadline);

    pid_t m_pid = -1;
    bool m_reaped = true;
    bool m_stopped = false;
};

}  // namespace Arena
