#pragma once

#include <string>
#include <vector>

#include "Commands/CheckBot/CheckBot.h"
#include "Commands/CommandLine.h"

namespace Arena {

/// `arena check-bot ...`.
inline constexpr CommandName kCheckBotCommandName{
    "check-bot", "Plays a bot through scripted situations and tells whether it speaks the protocol cleanly."};

using CheckBotOptionsResult = ParseOutcome<CheckBotOptions>;

/// Parses the arguments after the program name, starting with "check-bot":
/// the bot's SPEC, --host, --port, --tick-ms, --out and --no-sandbox. Never throws.
CheckBotOptionsResult ParseCheckBotOptions(const std::vector<std::string>& arguments,
                                           const OptionsEnvironment& environment);

/// `arena check-bot ...`: parses the arguments after the program name and
/// checks the bot. Returns the exit status.
int CheckBotCommand(const std::vector<std::string>& arguments, const CommandContext& context);

}  // namespace Arena
