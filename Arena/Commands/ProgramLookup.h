#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Players/PlayerRegistry.h"

namespace Arena {

/// The program started for `tulip` players: ARENA_TULIP when set, otherwise the
/// tulip binary beside the arena (installed) or in the build tree's Tulip folder.
std::optional<std::filesystem::path> FindTulip();

/// Finds what the spawned players among `bots` start: tulip's program, into
/// `tulip` when one is a `tulip`, and each exec: program, which must be
/// executable as a path or found on PATH as a bare name, and a program the
/// system knows or a script whose #! interpreter exists. False with a message
/// that starts with `label` ("--bot"), names the cause and says what to do
/// ("did you mean exec:./bot.js?", "chmod +x", "add a #! line") when one
/// cannot be run.
bool FindPrograms(const std::vector<BotSpec>& bots, const std::string& label, std::filesystem::path& tulip,
                  std::string& error);

}  // namespace Arena
