#include "Commands/ProgramLookup.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace Arena {

namespace {

bool IsExecutable(const std::filesystem::path& path) {
    return access(path.c_str(), X_OK) == 0 && !std::filesystem::is_directory(path);
}

bool CanRun(const std::filesystem::path& program) {
    if (program.string().find('/') != std::string::npos) {
        return IsExecutable(program);
    }
    const char* path = std::getenv("PATH");
    std::string directories = path != nullptr ? path : "";
    std::size_t start = 0;
    while (start <= directories.size()) {
        const std::size_t end = std::min(directories.find(':', start), directories.size());
        const std::string directory = directories.substr(start, end - start);
        if (IsExecutable(std::filesystem::path(directory.empty() ? "." : directory) / program)) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

std::optional<std::filesystem::path> FindTulip() {
    if (const char* configured = std::getenv("ARENA_TULIP"); configured != nullptr && *configured != '\0') {
        return IsExecutable(configured) ? std::optional<std::filesystem::path>(configured) : std::nullopt;
    }
    std::error_code code;
    const std::filesystem::path here = std::filesystem::read_symlink("/proc/self/exe", code).parent_path();
    for (const std::filesystem::path& candidate : {here / "tulip", here / ".." / "Tulip" / "tulip"}) {
        if (!code && IsExecutable(candidate)) {
            return std::filesystem::weakly_canonical(candidate);
        }
    }
    return std::nullopt;
}

bool FindPrograms(const std::vector<BotSpec>& bots, const std::string& label, std::filesystem::path& tulip,
                  std::string& error) {
    for (const BotSpec& bot : bots) {
        if (bot.kind == PlayerKind::TULIP && tulip.empty()) {
            const std::optional<std::filesystem::path> found = FindTulip();
            if (!found) {
                error = label + ": no tulip program beside the arena (ARENA_TULIP names another)";
                return false;
            }
            tulip = *found;
        }
        if (bot.kind == PlayerKind::EXEC && !CanRun(bot.program)) {
            error = label + ": cannot run '" + bot.program.string() + "'";
            return false;
        }
    }
    return true;
}

}  // namespace Arena
