#pragma once

// The real warden under real bubblewrap, started as the arena's keeper will
// start it, with the test playing the keeper over the channel.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Sandbox/WardenChannel.h"
#include "TestSupport/FileText.h"
#include "Support/TempDirectory.h"

namespace SandboxTest {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

/// Whom the bot runs as when the tests run as root: root is exempt from the
/// process limit, so the arena never runs a bot as root either.
inline constexpr uid_t kBotUser = 65534;

/// The warden's limits; the defaults stay out of a small bot's way.
struct Limits {
    int processes = 64;
    std::uint64_t memoryBytes = 1024ULL * 1024 * 1024;
    std::uint64_t diskBytes = 64ULL * 1024 * 1024;
    std::uint64_t diskFiles = 1000;
    int cpuMillicores = 0;
};

/// The address the warden listens on inside: the arena's own default.
inline constexpr char kInsideAddress[] = "127.0.0.1:54321";

/// One sandbox: the bot folder, the warden's copy the bot's user can run, the
/// bot's standard output and error, and the keeper's end of the channel.
class SandboxedWarden {
public:
    /// Starts `command` as the bot, in its own folder Folder(), which it may write.
    SandboxedWarden(const std::vector<std::string>& command, const Limits& limits = {}) {
        namespace fs = std::filesystem;
        fs::permissions(m_directory.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                fs::perms::others_read | fs::perms::others_exec);
        m_folder = m_directory.Path() / "bot";
        fs::create_directory(m_folder);
        m_warden = m_directory.Path() / "arena-warden";
        fs::copy_file(WARDEN_PROGRAM, m_warden);
        if (geteuid() == 0 && chown(m_folder.c_str(), kBotUser, kBotUser) != 0) {
            throw std::runtime_error("cannot hand the bot folder to the bot's user");
        }
        std::vector<std::string> words = {"bwrap", "--unshare-all", "--die-with-parent", "--new-session",
                                          "--as-pid-1", "--ro-bind", "/", "/", "--proc", "/proc", "--dev", "/dev",
                                          "--tmpfs", "/tmp", "--bind", m_folder.string(), m_folder.string(),
                                          "--ro-bind", m_warden.string(), m_warden.string(),
                                          "--chdir", m_folder.string(),
                                          // Not the tests' own, which may name folders the bot's user cannot read.
                                          "--setenv", "PATH", "/usr/local/bin:/usr/bin:/bin", "--", m_warden.string(),
                                          std::string("--listen=") + kInsideAddress,
                                          "--processes=" + std::to_string(limits.processes),
                                          "--memory=" + std::to_string(limits.memoryBytes),
                                          "--disk-bytes=" + std::to_string(limits.diskBytes),
                                          "--disk-files=" + std::to_string(limits.diskFiles),
                                          "--cpu=" + std::to_string(limits.cpuMillicores),
                                          "--measure=" + m_folder.string(), "--measure=/tmp", "--measure=/dev/shm",
                                          "--"};
        words.insert(words.end(), command.begin(), command.end());
        Start(words);
    }

    ~SandboxedWarden() {
        if (m_bwrap > 0) {
            kill(m_bwrap, SIGKILL);
            waitpid(m_bwrap, nullptr, 0);
        }
        if (m_channel >= 0) {
            close(m_channel);
        }
    }
    SandboxedWarden(const SandboxedWarden&) = delete;
    SandboxedWarden& operator=(const SandboxedWarden&) = delete;

    const std::filesystem::path& Folder() const { return m_folder; }
    int Channel() const { return m_channel; }
    pid_t Bwrap() const { return m_bwrap; }

    /// What the warden and bwrap wrote on standard error, and the bot.
    std::string Errors() const { return TestSupport::ReadFile(m_directory.Path() / "stderr.txt"); }
    std::string Output() const { return TestSupport::ReadFile(m_directory.Path() / "stdout.txt"); }

    /// The next message within `timeout`, its descriptor in `descriptor`
    /// when asked for (else closed); std::nullopt at the channel's end or after
    /// the timeout.
    std::optional<Arena::WardenMessage> Next(std::chrono::milliseconds timeout = 10s, int* descriptor = nullptr) {
        pollfd wait{m_channel, POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(timeout.count())) != 1) {
            return std::nullopt;
        }
        Arena::WardenMessage message;
        int attached = -1;
        if (!Arena::ReceiveWardenMessage(m_channel, message, attached)) {
            return std::nullopt;
        }
        if (descriptor != nullptr) {
            *descriptor = attached;
        } else if (attached >= 0) {
            close(attached);
        }
        return message;
    }

    /// The next message of `kind`, skipping others; std::nullopt when none came in time.
    std::optional<Arena::WardenMessage> NextOf(Arena::WardenMessageKind kind, std::chrono::milliseconds timeout = 10s) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            const std::optional<Arena::WardenMessage> message = Next(left);
            if (!message || message->kind == kind) {
                return message;
            }
        }
        return std::nullopt;
    }

    /// The STARTED message's value; an empty optional when the sandbox never
    /// came up, with bwrap's reason in Errors().
    std::optional<std::uint64_t> Started() {
        const std::optional<Arena::WardenMessage> message = Next();
        if (!message || message->kind != Arena::WardenMessageKind::STARTED) {
            return std::nullopt;
        }
        return message->value;
    }

    bool Send(Arena::WardenMessageKind kind, std::uint64_t value = 0, int descriptor = -1) {
        return Arena::SendWardenMessage(m_channel, {kind, Arena::WardenLimit::NONE, value}, descriptor);
    }

    void CloseChannel() {
        close(m_channel);
        m_channel = -1;
    }

    /// bwrap's exit status, which is the warden's, once it ended within `timeout`.
    std::optional<int> Wait(std::chrono::milliseconds timeout = 10s) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            int status = 0;
            if (waitpid(m_bwrap, &status, WNOHANG) == m_bwrap) {
                m_bwrap = -1;
                return status;
            }
            std::this_thread::sleep_for(5ms);
        }
        return std::nullopt;
    }

private:
    void Start(const std::vector<std::string>& words) {
        int ends[2] = {-1, -1};
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
            throw std::runtime_error("socketpair failed");
        }
        const int output = open((m_directory.Path() / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const int errors = open((m_directory.Path() / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        std::vector<char*> argv;
        for (const std::string& word : words) {
            argv.push_back(const_cast<char*>(word.c_str()));
        }
        argv.push_back(nullptr);
        m_bwrap = fork();
        if (m_bwrap == 0) {
            const int input = open("/dev/null", O_RDONLY);
            if (dup2(input, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0 || dup2(errors, STDERR_FILENO) < 0 ||
                dup2(ends[1], Arena::kWardenChannelDescriptor) < 0) {
                _exit(126);
            }
            if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kBotUser) != 0 || setuid(kBotUser) != 0)) {
                _exit(126);
            }
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(ends[1]);
        close(output);
        close(errors);
        m_channel = ends[0];
        if (m_bwrap < 0) {
            throw std::runtime_error("fork failed");
        }
    }

    TempDirectory m_directory;
    std::filesystem::path m_folder;
    std::filesystem::path m_warden;
    pid_t m_bwrap = -1;
    int m_channel = -1;
};

}  // namespace SandboxTest
