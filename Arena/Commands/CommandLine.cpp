#include "Commands/CommandLine.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <regex>

#include <CLI/CLI.hpp>

namespace Arena {

namespace {

constexpr std::uint64_t kClockSeedRange = 1'000'000'000;

}  // namespace

OptionsEnvironment ReadEnvironment() {
    OptionsEnvironment environment;
    environment.outputIsTerminal = isatty(STDOUT_FILENO) != 0;
    const auto now = std::chrono::system_clock::now();
    // Short enough to type back in with --seed.
    environment.clockSeed =
        (static_cast<std::uint64_t>(now.time_since_epoch().count()) ^ static_cast<std::uint64_t>(getpid())) %
        kClockSeedRange;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
    environment.dateTime = text;
    return environment;
}

std::unique_ptr<CLI::App> MakeCommandLine(const std::vector<CommandName>& commands) {
    auto app = std::make_unique<CLI::App>("Runs a match between bots and shows what happened.", "arena");
    for (const CommandName& command : commands) {
        app->add_subcommand(command.name, command.description);
    }
    return app;
}

int FailCommand(int status, const std::string& message) {
    std::cerr << "arena: " << message << std::endl;
    return status;
}

std::string ExplainParseError(const std::string& what, const std::string& command) {
    const std::string text = OneLine(what);
    const std::string help = " (" + command + " --help lists the options)";
    std::smatch match;
    if (std::regex_match(text, match, std::regex(R"((\S+): At Most 1 required but received (\d+))"))) {
        return match.str(1) + ": given " + match.str(2) + " times; give it once";
    }
    if (std::regex_match(text, match, std::regex(R"((\S+) is required)"))) {
        return match.str(1) + " is missing" + help;
    }
    if (std::regex_match(text, match, std::regex(R"(The following arguments? (?:was|were) not expected: (.*))"))) {
        return "'" + match.str(1) + "' is neither an option nor the value of one" + help;
    }
    return text;
}

std::string TidyHelp(std::string help, const std::string& command) {
    const std::string usage = "Usage: ";
    const std::size_t at = help.find(usage);
    const std::size_t name = command.rfind(' ');
    if (at != std::string::npos && name != std::string::npos &&
        help.compare(at + usage.size(), command.size() - name - 1, command, name + 1) == 0) {
        help.insert(at + usage.size(), command.substr(0, name + 1));
    }
    // A negatable flag shows its default as "{false}"; spaces keep the columns.
    for (std::size_t flag = help.find("{false}"); flag != std::string::npos; flag = help.find("{false}", flag)) {
        help.replace(flag, 7, std::string(7, ' '));
    }
    return help;
}

bool ParseCommandLine(CLI::App& app, const CLI::App& command, const std::string& label,
                      const std::vector<std::string>& arguments, std::string& message, int& exitCode) {
    // CLI11 parses the arguments back to front.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        message = command.parsed() ? TidyHelp(command.help(), label) : TidyHelp(app.help(), "arena");
        return false;
    } catch (const CLI::ParseError& error) {
        exitCode = 2;
        message = label + ": " + ExplainParseError(error.what(), label);
        return false;
    }
    return true;
}

std::string OneLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    for (char& character : text) {
        if (character == '\n' || character == '\r') {
            character = ' ';
        }
    }
    return text;
}

}  // namespace Arena
