/*
 * Entry point of the tournament command: parses the arguments, gathers what the machine offers
 * (cores, terminal, programs) into a TournamentEnvironment, and hands both to RunTournament. Any
 * failure before that returns an exit status without starting a run.
 */
#include "Commands/Tournament/TournamentCommand.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <thread>

#include "Commands/ProgramLookup.h"
#include "Commands/Tournament/TournamentOptions.h"
#include "Commands/Tournament/TournamentRun.h"

namespace Arena {

int TournamentCommand(const std::vector<std::string>& arguments, const CommandContext& context) {
    TournamentOptionsResult parsed = ParseTournamentOptions(arguments, ReadEnvironment());
    if (!parsed.run) {
        return ShowWhyNotRun(parsed);
    }
    TournamentEnvironment environment;
    environment.version = ARENA_VERSION;
    environment.command = context.program;
    // hardware_concurrency may return 0 when the count is unknown; at least one core is assumed
    // then.
    environment.cores = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
    environment.terminal = isatty(STDOUT_FILENO) != 0;
    std::vector<BotSpec> bots;
    for (const Entrant& entrant : parsed.options.entrants) {
        bots.push_back(entrant.bot);
    }
    std::string programError;
    if (!FindPrograms(bots, "--bot", environment.tulipProgram, programError)) {
        return FailCommand(kUsageError, programError);
    }
    // On a resume `entrants` is still empty, so the lookup above had nothing to search for.
    // Finding no tulip is no error at this point.
    if (parsed.options.resumeOnly) {
        // The entrants come from the tournament's folder; a tulip among them
        // is looked for when it is known to be needed.
        if (const std::optional<std::filesystem::path> found = FindTulip()) {
            environment.tulipProgram = *found;
        }
    }
    return RunTournament(parsed.options, environment, std::cout, std::cerr);
}

}  // namespace Arena
