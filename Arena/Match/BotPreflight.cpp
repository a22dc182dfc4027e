#include "Match/BotPreflight.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <set>

#include "Server/BotProcess.h"
#include "Server/Server.h"

namespace Arena {

namespace {

/// What is not there yet (the tournament's folder, before its first run)
/// needs no hiding, and the sandbox cannot cover it.
SandboxSettings ExistingOnly(SandboxSettings settings) {
    const auto missing = [](const std::filesystem::path& path) {
        std::error_code code;
        return !std::filesystem::exists(path, code);
    };
    std::erase_if(settings.hiddenFolders, missing);
    std::erase_if(settings.hiddenFiles, missing);
    return settings;
}

}  // namespace

std::string PreflightBots(const std::vector<BotSpec>& bots, const std::filesystem::path& tulipProgram,
                          const std::optional<SandboxSettings>& sandbox, const BotLimits& limits,
                          const std::string& host) {
    Server server;
    std::string error;
    // A bot that connects meets a listener no one answers; it is stopped first.
    if (!server.Listen(host, 0, error)) {
        return "";  // the encounters' own listeners say what is wrong with the address
    }
    std::string folderName = (std::filesystem::temp_directory_path() / "arena-preflight-XXXXXX").string();
    if (mkdtemp(folderName.data()) == nullptr) {
        return "";
    }
    const std::filesystem::path folder = folderName;
    // The user the sandbox runs bots as must reach the bot's folder below it.
    chmod(folder.c_str(), 0755);
    const std::string port = std::to_string(server.GetPort());
    std::vector<std::unique_ptr<BotProcess>> processes;
    std::set<std::string> tried;
    std::string problem;
    for (const BotSpec& bot : bots) {
        if (!IsSpawned(bot.kind) || !tried.insert(bot.spec).second) {
            continue;
        }
        auto process = std::make_unique<BotProcess>();
        process->SetLimits(limits);
        if (sandbox) {
            process->SetSandbox(ExistingOnly(*sandbox), host, server.GetPort());
        }
        const std::filesystem::path program = bot.kind == PlayerKind::TULIP ? tulipProgram : bot.program;
        const bool started =
            process->Start(program, {host, port}, folder / std::to_string(tried.size()), error,
                           {"ARENA_HOST=" + host, "ARENA_PORT=" + port});
        processes.push_back(std::move(process));
        if (!started) {
            problem = bot.spec + ": " + error;
            break;
        }
    }
    std::vector<BotProcess*> running;
    for (const std::unique_ptr<BotProcess>& process : processes) {
        running.push_back(process.get());
    }
    BotProcess::StopAll(running);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return problem;
}

}  // namespace Arena
