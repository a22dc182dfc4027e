/*
 * Reads one file name from the command line, has the recorded replay checked, and prints the
 * verdict on standard output. The check's own result supplies the exit status.
 */
#include "Commands/CheckReplayCommand.h"

#include <iostream>
#include <memory>

#include <CLI/CLI.hpp>

#include "Commands/CommandLine.h"
#include "Record/ReplayCheck.h"

namespace Arena {

int CheckReplay(const std::filesystem::path& path) {
    const ReplayCheckResult result = CheckReplayFile(path);
    std::cout << result.message << std::endl;
    return result.ExitCode();
}

int CheckReplayCommand(const std::vector<std::string>& arguments, const CommandContext& /*context*/) {
    const std::unique_ptr<CLI::App> app = MakeCommandLine({kCheckReplayCommandName});
    CLI::App& check = *app->get_subcommand(kCheckReplayCommandName.name);
    std::string file;
    check.add_option("FILE", file, "the replay.jsonl to check")->type_name("")->required();
    ParseOutcome<std::filesystem::path> parsed;
    // The outcome here only carries the message and exit status to ShowWhyNotRun; the path itself
    // arrives in `file`.
    if (!ParseCommandLine(*app, check, "arena check-replay", arguments, parsed.message, parsed.exitCode)) {
        return ShowWhyNotRun(parsed);
    }
    return CheckReplay(file);
}

}  // namespace Arena
