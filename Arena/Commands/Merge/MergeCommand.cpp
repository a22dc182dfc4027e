/*
 * Hands the parsed merge options and the standard streams to RunMerge, or shows why there is
 * nothing to run and returns that status.
 */
#include "Commands/Merge/MergeCommand.h"

#include <iostream>

#include "Commands/Merge/MergeOptions.h"
#include "Commands/Merge/TournamentMerge.h"

namespace Arena {

int MergeCommand(const std::vector<std::string>& arguments, const CommandContext& context) {
    const MergeOptionsResult parsed = ParseMergeOptions(arguments);
    if (!parsed.run) {
        return ShowWhyNotRun(parsed);
    }
    return RunMerge(parsed.options, context.program, std::cout, std::cerr);
}

}  // namespace Arena
