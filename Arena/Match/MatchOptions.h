#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Engine/GameState.h"
#include "Engine/MapGenerator.h"
#include "Players/PlayerRegistry.h"
#include "Record/ReplayFormat.h"
#include "Server/BotProcess.h"

namespace Arena {

/// How long the players of a match have to join, unless one is remote.
inline constexpr double kDefaultJoinTimeoutSeconds = 10.0;
/// How long they have when one is remote: a person starts it by hand.
inline constexpr double kRemoteJoinTimeoutSeconds = 60.0;

/// Every setting of one arena run, with the defaults of a bare `arena`.
struct Options {
    std::vector<BotSpec> bots;
    int rounds = kDefaultRounds;
    std::uint64_t seed = 0;
    int width = kDefaultMapWidth;
    int height = kDefaultMapHeight;
    double blocks = kDefaultBlocks;
    std::filesystem::path mapFile;  ///< empty: the map is generated
    int tickMs = kDefaultTickMs;
    Rules rules;
    int searchBudget = kDefaultSearchBudget;  ///< engine ticks per decision of a `search` player
    std::string host = "127.0.0.1";
    int port = 54321;
    double joinTimeoutSeconds = kDefaultJoinTimeoutSeconds;
    BotLimits botLimits;
    bool sandbox = true;  ///< spawned bots run in a sandbox; false only with --no-sandbox
    std::filesystem::path out;
    bool outGiven = false;  ///< false when `out` is the dated default
    bool watch = false;
    std::filesystem::path checkReplay;  ///< non-empty: only check this replay
};

}  // namespace Arena
