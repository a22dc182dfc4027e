#pragma once

#include <optional>
#include <string>

#include "Sandbox/SandboxSettings.h"

namespace Arena {

/// What a run does about the sandbox of its spawned bots.
struct SandboxChoice {
    bool refused = false;  ///< a sandbox is wanted and cannot be made: start no bot
    std::string message;   ///< why it was refused, or the line that says how bots run
    std::optional<SandboxSettings> settings;  ///< set when bots run in sandboxes
};

/// Makes the sandbox when `wanted` and some bot is spawned. The message
/// names an unsandboxed run plainly, so that a log shows it.
SandboxChoice ChooseSandbox(bool wanted, bool anySpawned);

}  // namespace Arena
