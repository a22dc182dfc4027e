/*
 * Turns the words typed after `arena check-bot` into CheckBotOptions, then starts the check with
 * them. Parsing goes in stages: the command line itself, then the SPEC, then the settings shared
 * through the option table. The first stage to fail returns early with a message and exit status,
 * and the command shows these instead of playing anything.
 */
#include "Commands/CheckBot/CheckBotCommand.h"

#include <iostream>
#include <memory>
#include <optional>

#include <CLI/CLI.hpp>

#include "Commands/OptionTable.h"
#include "Commands/ProgramLookup.h"

namespace Arena {

CheckBotOptionsResult ParseCheckBotOptions(const std::vector<std::string>& arguments,
                                           const OptionsEnvironment& environment) {
    const std::unique_ptr<CLI::App> app = MakeCommandLine({kCheckBotCommandName});
    CLI::App* check = app->get_subcommand(kCheckBotCommandName.name);
    check->footer(PlayerHelp(SpecChoice::SPAWNED));
    std::string spec;
    std::string out;
    check->add_option("spec", spec, "the bot: " + SpecList(SpecChoice::SPAWNED))->type_name("SPEC")->required();
    check->add_option("--out", out, "where the bot's working directory goes (default runs/check-<date-time>)")
        ->type_name("DIR");
    // Built before ParseCommandLine runs and read with ApplyTo only afterwards, once there are
    // parsed values to copy.
    const TableOptions table(*check, kCheckBotCommand);
    CheckBotOptionsResult result;
    if (!ParseCommandLine(*app, *check, "arena check-bot", arguments, result.message, result.exitCode)) {
        return result;
    }
    // A check plays a bot it starts itself: none of the others.
    const std::optional<BotSpec> bot = ParseBotSpec(spec);
    // A SPEC that parses but names a kind the arena does not spawn gets the same error as one that
    // does not parse.
    if (!bot || !IsSpawned(bot->kind)) {
        result.exitCode = 2;
        result.message = "arena check-bot: SPEC: expected " + SpecList(SpecChoice::SPAWNED) + ", got '" + spec + "'";
        return result;
    }
    Options settings;
    // The table reports a bad setting by throwing OptionError. Turning it into a message here lets
    // callers test `run` alone.
    try {
        table.ApplyTo(settings);
    } catch (const OptionError& error) {
        result.exitCode = 2;
        result.message = "arena check-bot: " + error.message;
        return result;
    }
    result.options.bot = *bot;
    result.options.host = settings.host;
    result.options.port = settings.port;
    result.options.tickMs = settings.tickMs;
    result.options.sandbox = settings.sandbox;
    // An empty --out counts as not given. With dateTime "2024-05-01_13-45-02" the default is
    // runs/check-2024-05-01_13-45-02.
    result.options.out =
        out.empty() ? std::filesystem::path("runs") / ("check-" + environment.dateTime) : std::filesystem::path(out);
    // Set last, so every early return above leaves `run` false.
    result.run = true;
    return result;
}

int CheckBotCommand(const std::vector<std::string>& arguments, const CommandContext& /*context*/) {
    const CheckBotOptionsResult parsed = ParseCheckBotOptions(arguments, ReadEnvironment());
    if (!parsed.run) {
        return ShowWhyNotRun(parsed);
    }
    std::filesystem::path tulip;
    std::string programError;
    if (!FindPrograms({parsed.options.bot}, "check-bot", tulip, programError)) {
        return FailCommand(kUsageError, programError);
    }
    return RunCheckBot(parsed.options, tulip, std::cout);
}

}  // namespace Arena
