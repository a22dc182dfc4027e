#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Arena {

/// What a spawned bot may use. The first two hold with or without a sandbox;
/// the others are the sandbox's.
struct BotLimits {
    std::size_t maxLogBytes = 4 * 1024 * 1024;      ///< kept of each of stdout.txt and stderr.txt
    std::uint64_t maxFileBytes = 64 * 1024 * 1024;  ///< the largest file the bot's processes may write
    int maxProcesses = 64;                          ///< processes and threads of the bot at once
    std::uint64_t maxMemoryBytes = 2048ULL * 1024 * 1024;  ///< resident memory of all its processes together
    std::uint64_t maxDiskBytes = 256ULL * 1024 * 1024;     ///< its folder, /tmp and /dev/shm together
    std::uint64_t maxDiskFiles = 10000;                    ///< files and folders there
    int cpuMillicores = 1000;  ///< CPU time it may use on average, in thousandths of a core
};

/// Whom a bot runs as when the arena runs as root.
struct SandboxUser {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
};

/// How every spawned bot of a run is fenced in, found once by PrepareSandbox.
struct SandboxSettings {
    std::filesystem::path bwrap;   ///< the bubblewrap program
    std::filesystem::path warden;  ///< the warden, the first process inside each sandbox
    std::optional<SandboxUser> user;  ///< set when the arena runs as root
    /// Folders shown empty inside: the run's output folder, so that a bot sees
    /// no record and no other bot's folder, only its own, bound in again.
    std::vector<std::filesystem::path> hiddenFolders;
    /// Files shown empty inside: the other entrants' programs.
    std::vector<std::filesystem::path> hiddenFiles;
};

}  // namespace Arena
