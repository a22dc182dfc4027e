#pragma once

#include "Engine/GameState.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace Arena {

/// Parses a map drawn as text: one row per line, '+' wall, '#' block, '.' floor,
/// digits 1-4 mark spawn tiles (floor). Spawns must be numbered from 1 without
/// gaps and there must be at least `minSpawns`. A trailing line feed and carriage
/// returns before line feeds are accepted. On failure returns false, leaves `map`
/// unchanged and sets `error` to a one-line reason with the line and column.
bool ParseMapText(std::string_view text, MapLayout& map, std::string& error, int minSpawns = kMinPlayers);

/// Reads and parses a map file; errors as ParseMapText, or the reason the file
/// could not be read.
bool LoadMapFile(const std::filesystem::path& path, MapLayout& map, std::string& error, int minSpawns = kMinPlayers);

/// The map as text that ParseMapText reads back to the same map: rows joined
/// with "\n", spawns drawn as their digits.
std::string MapText(const MapLayout& map);

}  // namespace Arena
