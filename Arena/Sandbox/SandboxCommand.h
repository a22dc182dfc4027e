#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Sandbox/SandboxSettings.h"

namespace Arena {

/// One bot as its keeper starts it in a sandbox.
struct SandboxedBot {
    /// An absolute path, or a bare name the warden looks up on PATH.
    std::filesystem::path program;
    std::vector<std::string> arguments;  ///< after the program's name
    std::filesystem::path workDirectory;  ///< absolute; the one folder it may write
    std::string host;        ///< where the bot connects: the warden listens there inside
    std::uint16_t port = 0;
};

/// The whole command line that starts `bot` in a sandbox of its own, the
/// bubblewrap program first: new PID, mount, network, user, IPC and UTS
/// namespaces that end with the keeper; `/` read-only; a fresh /proc and
/// /dev; small private /tmp, /dev/shm and /run; the hidden folders empty and
/// the hidden files blank; the work directory writable; the warden first
/// inside, with the limits, then the bot.
std::vector<std::string> SandboxCommand(const SandboxSettings& settings, const BotLimits& limits,
                                        const SandboxedBot& bot);

}  // namespace Arena
