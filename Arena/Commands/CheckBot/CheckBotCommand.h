#pragma once

#include <string>
#include <vector>

#include "Commands/CheckBot/CheckBot.h"
#include "Commands/CommandLine.h"

namespace Arena {

using CheckBotOptionsResult = ParseOutcome<CheckBotOptions>;

/// Parses the arguments after the program name, starting with "check-bot":
/// the bot's SPEC, --host, --port, --tick-ms, --out and --no-sandbox. Never throws.
CheckBotOptionsResult ParseCheckBotOptions(const std::vector<std::string>& arguments,
                                           const OptionsEnvironment& environment);

/// `arena check-bot ...`: parses the arguments after the program name and
/// checks the bot. Returns the exit status.
int CheckBotCommand(const std::vector<std::string>& arguments, const char* program);

}  // namespace Arena
