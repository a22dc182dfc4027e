#include "Commands/CommandTable.h"

#include <algorithm>

#include "Commands/CheckBot/CheckBotCommand.h"
#include "Commands/CheckReplayCommand.h"
#include "Commands/MatchCommand.h"
#include "Commands/Merge/MergeCommand.h"
#include "Commands/Tournament/TournamentCommand.h"

namespace Arena {

const std::vector<CommandEntry>& CommandTable() {
    static const std::vector<CommandEntry> commands = {
        {"match", "Plays a match between bots and shows what happened: the command when none is named.", MatchCommand},
        {"tournament", "Plays many rotated encounters and rates the entrants.", TournamentCommand},
        {"merge", "Puts the shards of one tournament (played with --shard I/N) together into one tournament folder.",
         MergeCommand},
        {"check-bot", "Plays a bot through scripted situations and tells whether it speaks the protocol cleanly.",
         CheckBotCommand},
        {"check-replay", "Re-runs the rules over a recorded replay.jsonl and tells whether it matches.",
         CheckReplayCommand},
    };
    return commands;
}

int RunCommandLine(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const std::vector<CommandEntry>& commands = CommandTable();
    const auto named = std::find_if(commands.begin(), commands.end(), [&arguments](const CommandEntry& command) {
        return !arguments.empty() && arguments.front() == command.name;
    });
    return (named != commands.end() ? *named : commands.front()).run(arguments, argv[0]);
}

}  // namespace Arena
