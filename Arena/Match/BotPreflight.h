#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Players/PlayerRegistry.h"
#include "Sandbox/SandboxSettings.h"

namespace Arena {

/// Starts every spawned bot among `bots` once, as a match starts it (in a
/// sandbox made with `sandbox` when set, with `limits`, given `host` and a
/// port of its own), and stops it at once, so that a bot that cannot start is
/// found before anything is played. `tulipProgram` is started for `tulip`.
/// Returns what the first bot that could not start said, after its spec
/// ("exec:./bot.js: cannot start ./bot.js: Exec format error"); empty when
/// every one started.
std::string PreflightBots(const std::vector<BotSpec>& bots, const std::filesystem::path& tulipProgram,
                          const std::optional<SandboxSettings>& sandbox, const BotLimits& limits,
                          const std::string& host);

}  // namespace Arena
