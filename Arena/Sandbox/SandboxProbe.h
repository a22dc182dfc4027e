#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Sandbox/SandboxSettings.h"

namespace Arena {

/// Finds bubblewrap and the warden, the user bots run as when the arena runs
/// as root, and makes one trial sandbox. `arenaProgram` is the running
/// arena, beside which the warden lies. std::nullopt with `error` saying why
/// the sandbox cannot be made here and what to do, in a sentence.
std::optional<SandboxSettings> PrepareSandbox(const std::filesystem::path& arenaProgram, std::string& error);

/// Whether `user` can reach `path`: pass through every folder on the way
/// and, for a file, execute it (both take the same x bit).
bool ReachableBy(const std::filesystem::path& path, const SandboxUser& user);

/// The last words of every refusal: how to run trusted bots all the same.
inline constexpr const char* kWithoutSandboxAdvice = "or pass --no-sandbox to run bots you trust without one";

}  // namespace Arena
