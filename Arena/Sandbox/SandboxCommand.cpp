#include "Sandbox/SandboxCommand.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

namespace Arena {

namespace {

/// A hidden folder only holds the folders leading to the work directory.
constexpr std::uint64_t kHiddenFolderBytes = 4096;

/// Whether `path` lies below `folder`, not being it.
bool Inside(const std::filesystem::path& folder, const std::filesystem::path& path) {
    const std::filesystem::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

bool SameFile(const std::filesystem::path& first, const std::filesystem::path& second) {
    std::error_code code;
    return first == second || std::filesystem::equivalent(first, second, code);
}

/// The folder to bring back for a program at `path`: its own, or for one in
/// a `bin` folder the prefix above it, where an interpreter's libraries lie
/// (a virtual environment's packages beside its `bin`).
std::filesystem::path FolderOf(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path();
    return folder.filename() == "bin" ? folder.parent_path() : folder;
}

/// The interpreter a script names on its #! line, when that is a path.
std::filesystem::path InterpreterOf(const std::filesystem::path& program) {
    std::ifstream file(program, std::ios::binary);
    std::string line;
    if (!std::getline(file, line) || !line.starts_with("#!")) {
        return {};
    }
    std::istringstream words(line.substr(2));
    std::string interpreter;
    words >> interpreter;
    return interpreter;
}

/// What a bot may need from under /tmp, which its sandbox covers with a
/// fresh one: the warden; the program's folder, as named and where a link
/// leads; its interpreter's; and the folders on PATH there, where a bare
/// name or `env` finds programs (a virtual environment, a checkout's build).
/// Each folder is wanted for a file or folder of its own, brought back
/// alone when the folder is /tmp itself: the real /tmp over the fresh one
/// would show the bot every other program's files, leave it nowhere to
/// write and have its disk use measured as theirs.
std::set<std::filesystem::path> NeededUnderTmp(const SandboxSettings& settings, const SandboxedBot& bot) {
    struct Need {
        std::filesystem::path folder;
        std::filesystem::path wantedFor;
    };
    std::vector<Need> needed = {{settings.warden, settings.warden}, {bot.program.parent_path(), bot.program}};
    std::error_code code;
    const std::filesystem::path target = std::filesystem::canonical(bot.program, code);
    if (!code) {
        needed.push_back({target.parent_path(), target});
    }
    const std::filesystem::path interpreter = InterpreterOf(bot.program);
    if (interpreter.is_absolute()) {
        needed.push_back({FolderOf(interpreter), interpreter});
    }
    if (const char* path = std::getenv("PATH")) {
        std::istringstream entries(path);
        for (std::string entry; std::getline(entries, entry, ':');) {
            if (!entry.empty()) {
                needed.push_back({FolderOf(std::filesystem::path(entry) / "program"), entry});
            }
        }
    }
    std::set<std::filesystem::path> underTmp;
    for (const Need& need : needed) {
        for (const std::filesystem::path& path : {need.folder, need.wantedFor}) {
            if (path.is_absolute() && Inside("/tmp", path)) {
                underTmp.insert(path.lexically_normal());
                break;
            }
        }
    }
    return underTmp;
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
    // A checkout under /tmp, say, comes back read-only over the fresh /tmp.
    for (const std::filesystem::path& needed : NeededUnderTmp(settings, bot)) {
        command.insert(command.end(), {"--ro-bind-try", needed.string(), needed.string()});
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
