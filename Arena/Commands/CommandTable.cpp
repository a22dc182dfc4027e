/*
 * Runs the command that the first argument names, or the table's first row when there is no
 * argument or the word matches no row. The names in the table are also copied into the context, so
 * that a command can list them beside its own options.
 */
#include "Commands/CommandTable.h"

#include <algorithm>

#include "Commands/CheckBot/CheckBotCommand.h"
#include "Commands/CheckReplayCommand.h"
#include "Commands/MatchCommand.h"
#include "Commands/Merge/MergeCommand.h"
#include "Commands/Merge/MergeOptions.h"
#include "Commands/Tournament/TournamentCommand.h"
#include "Commands/Tournament/TournamentOptions.h"

namespace Arena {

const std::vector<CommandEntry>& CommandTable() {
    static const std::vector<CommandEntry> commands = {
        {kMatchCommandName, MatchCommand},
        {kTournamentCommandName, TournamentCommand},
        {kMergeCommandName, MergeCommand},
        {kCheckBotCommandName, CheckBotCommand},
        {kCheckReplayCommandName, CheckReplayCommand},
    };
    return commands;
}

int RunCommandLine(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    CommandContext context;
    context.program = argv[0];
    for (const CommandEntry& command : CommandTable()) {
        context.commands.push_back(command.name);
    }
    const std::vector<CommandEntry>& commands = CommandTable();
    // An unknown first word is not refused here: for `arena --bot tulip` the search finds nothing,
    // and the first row gets the arguments unchanged.
    const auto named = std::find_if(commands.begin(), commands.end(), [&arguments](const CommandEntry& command) {
        return !arguments.empty() && arguments.front() == command.name.name;
    });
    return (named != commands.end() ? *named : commands.front()).run(arguments, context);
}

}  // namespace Arena
