#include "Sandbox/SandboxCommand.h"

#include <system_error>

namespace Arena {

namespace {

/// A hidden folder only holds the folders leading to the work directory.
constexpr std::uint64_t kHiddenFolderBytes = 4096;

bool Contains(const std::filesystem::path& folder, const std::filesystem::path& path) {
    const std::filesystem::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

bool SameFile(const std::filesystem::path& first, const std::filesystem::path& second) {
    std::error_code code;
    return first == second || std::filesystem::equivalent(first, second, code);
}

}  // namespace

std::vector<std::string> SandboxCommand(const SandboxSettings& settings, const BotLimits& limits,
                                        const SandboxedBot& bot) {
    const std::string work = bot.workDirectory.lexically_normal().string();
    std::vector<std::string> command = {settings.bwrap.string(), "--unshare-all", "--die-with-parent",
                                        // Its own session: no terminal of the arena's to inject keystrokes into.
                                        "--new-session", "--as-pid-1", "--ro-bind", "/", "/", "--proc", "/proc",
                                        "--dev", "/dev"};
    const auto tmpfs = [&](const std::string& path, std::uint64_t bytes, const char* permissions) {
        command.insert(command.end(), {"--perms", permissions, "--size", std::to_string(bytes), "--tmpfs", path});
    };
    // A byte past the disk limit is enough for the warden to see it crossed.
    const std::uint64_t scratchBytes = limits.maxDiskBytes + 4096;
    tmpfs("/tmp", scratchBytes, "1777");
    tmpfs("/dev/shm", scratchBytes, "1777");
    // Sockets of local services (a container runtime, the system bus) live here.
    std::error_code code;
    std::vector<std::string> readOnlyAfterwards;
    if (std::filesystem::is_directory("/run", code)) {
        tmpfs("/run", kHiddenFolderBytes, "0755");
        readOnlyAfterwards.push_back("/run");
    }
    // The warden and the bot's own program may lie under /tmp, as in a
    // checkout there; they come back read-only over the fresh /tmp.
    for (const std::filesystem::path& needed : {settings.warden, bot.program.parent_path()}) {
        if (needed.is_absolute() && Contains("/tmp", needed)) {
            command.insert(command.end(), {"--ro-bind-try", needed.string(), needed.string()});
        }
    }
    for (const std::filesystem::path& folder : settings.hiddenFolders) {
        tmpfs(folder.lexically_normal().string(), kHiddenFolderBytes, "0755");
        readOnlyAfterwards.push_back(folder.lexically_normal().string());
    }
    for (const std::filesystem::path& file : settings.hiddenFiles) {
        if (!SameFile(file, bot.program)) {
            command.insert(command.end(), {"--ro-bind-try", "/dev/null", file.lexically_normal().string()});
        }
    }
    command.insert(command.end(), {"--bind", work, work});
    // Read-only once the work directory is bound below: nothing can be
    // planted beside it, and no file there pins memory.
    for (const std::string& folder : readOnlyAfterwards) {
        command.insert(command.end(), {"--remount-ro", folder});
    }
    command.insert(command.end(), {"--chdir", work, "--setenv", "HOME", work, "--",
                                   settings.warden.string(), "--listen=" + bot.host + ":" + std::to_string(bot.port),
                                   "--processes=" + std::to_string(limits.maxProcesses),
                                   "--memory=" + std::to_string(limits.maxMemoryBytes),
                                   "--disk-bytes=" + std::to_string(limits.maxDiskBytes),
                                   "--disk-files=" + std::to_string(limits.maxDiskFiles),
                                   "--cpu=" + std::to_string(limits.cpuMillicores), "--measure=" + work,
                                   "--measure=/tmp", "--measure=/dev/shm", "--", bot.program.string()});
    command.insert(command.end(), bot.arguments.begin(), bot.arguments.end());
    return command;
}

}  // namespace Arena
