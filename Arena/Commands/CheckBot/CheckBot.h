#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "Players/PlayerRegistry.h"

namespace Arena {

/// Every setting of `arena check-bot`. The address, the tick and the sandbox
/// are the option table's, with a match's defaults.
struct CheckBotOptions {
    BotSpec bot;  ///< tulip or exec:PATH
    std::string host;
    int port = 0;
    int tickMs = 0;             ///< the longest a tick waits for the answer
    std::filesystem::path out;  ///< the bot's working directory goes below it
    bool sandbox = true;        ///< false only with --no-sandbox
};

/// Starts the bot, plays it alone against an idle player through scripted
/// rounds on small maps (several ticks, a bomb next to it, messages split
/// across reads, a long quiet spell), prints each round as it ends and then
/// the verdict. Returns 0 when the bot spoke the protocol cleanly, 1
/// otherwise, or when no sandbox can be made for it. `tulipProgram` is
/// started for a `tulip` SPEC.
int RunCheckBot(const CheckBotOptions& options, const std::filesystem::path& tulipProgram, std::ostream& out);

}  // namespace Arena
