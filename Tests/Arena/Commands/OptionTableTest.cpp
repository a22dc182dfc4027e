/*
 * Checks that the match, the tournament and check-bot take their common options from one table and
 * give them the same meaning. The flag and value pairs in kSharedRows are fed to the match and
 * tournament parsers, and Knobs turns the resulting options into one line of text, so two results
 * can be compared at once. Further tests cover the order in which a tournament stores its options,
 * rows a command refuses, and the wording for bad values. The parsers get an empty environment,
 * since seed, date and terminal play no part in what is compared.
 */
#include "Commands/OptionTable.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Commands/CheckBot/CheckBotCommand.h"
#include "Commands/MatchCommand.h"
#include "Commands/Tournament/TournamentOptions.h"

namespace Arena {
namespace {

/// A value each row takes that is not its default.
struct RowValue {
    // Spelled as typed, dashes included, because it is both passed to the parsers and compared
    // with the flags of the table.
    const char* flag;
    const char* value;
};

// Each value must be valid for both commands and must change the text of Knobs, so a new row here
// also needs its field printed there. A flag without a value, such as --no-sandbox, does not fit
// these pairs.
const std::vector<RowValue> kSharedRows = {
    {"--map", "9x7"},          {"--blocks", "0.3"},       {"--tick-ms", "50"},      {"--max-ticks", "40"},
    {"--bomb-timer", "5"},     {"--blast", "3"},          {"--max-bombs", "2"},     {"--bot-log-limit", "2"},
    {"--bot-file-limit", "8"}, {"--bot-processes", "16"}, {"--bot-memory", "512"},  {"--bot-disk", "32"},
    {"--bot-files", "100"},    {"--bot-cpus", "0.5"},     {"--search-budget", "800"},
};

/// What the rows of both the match and the tournament set, in one line.
std::string Knobs(const Options& options) {
    // The separators keep neighbouring numbers apart; without them 1 and 23 would read the same as
    // 12 and 3.
    std::ostringstream text;
    text << options.width << 'x' << options.height << ' ' << options.blocks << ' ' << options.tickMs << ' '
         << options.rules.maxTicks << ' ' << options.rules.bombTimer << ' ' << options.rules.blast << ' '
         << options.rules.maxBombs << ' ' << options.botLimits.maxLogBytes << ' ' << options.botLimits.maxFileBytes
         << ' ' << options.botLimits.maxProcesses << ' ' << options.botLimits.maxMemoryBytes << ' '
         << options.botLimits.maxDiskBytes << ' ' << options.botLimits.maxDiskFiles << ' '
         << options.botLimits.cpuMillicores << ' ' << options.searchBudget << ' ' << options.sandbox;
    return text.str();
}

// One table sets both, so a knob means the same in a match and in a tournament.
TEST(OptionTable, TheMatchAndTheTournamentTakeEachSharedRowAlike) {
    for (const RowValue& row : kSharedRows) {
        // The match parser takes its words without a command name, while the tournament parser
        // expects "tournament" first. The bots are there only to make both command lines valid.
        const OptionsResult match = ParseOptions({"--bot", "idle", "--bot", "idle", row.flag, row.value}, {});
        const TournamentOptionsResult tournament =
            ParseTournamentOptions({"tournament", "--bot", "idle", "--bot", "simple", row.flag, row.value}, {});
        ASSERT_TRUE(match.run) << match.message;
        ASSERT_TRUE(tournament.run) << tournament.message;
        // Without this check two parsers that both ignored the row would still agree with each
        // other and pass.
        EXPECT_NE(Knobs(match.options), Knobs(Options{})) << row.flag;
        EXPECT_EQ(Knobs(match.options), Knobs(tournament.options.match)) << row.flag;
    }
}

// tournament.json keeps what was given in the table's order, however it was typed.
TEST(OptionTable, TheTournamentKeepsTheGivenRowsInTableOrder) {
    std::vector<std::string> arguments = {"tournament", "--bot", "idle", "--bot", "simple", "--seed", "3"};
    // Typed back to front, from --search-budget to --map, so keeping the typed order would not
    // give the expected result.
    for (auto row = kSharedRows.rbegin(); row != kSharedRows.rend(); ++row) {
        arguments.insert(arguments.end(), {row->flag, row->value});
    }
    const TournamentOptionsResult parsed = ParseTournamentOptions(arguments, {});
    ASSERT_TRUE(parsed.run) << parsed.message;
    std::vector<std::string> kept;
    for (const std::string& word : parsed.options.arguments) {
        // Drops the values, which have no leading dashes, and the two options that are not among
        // the shared rows.
        if (word.starts_with("--") && word != "--bot" && word != "--seed") {
            kept.push_back(word);
        }
    }
    std::vector<std::string> tableOrder;
    // The expected order is read from the table itself, so moving a row there needs no change
    // here. Rows that were not given are left out.
    for (const OptionRow& row : OptionTable()) {
        for (const RowValue& given : kSharedRows) {
            if (row.flag == given.flag) {
                tableOrder.push_back(row.flag);
            }
        }
    }
    EXPECT_EQ(kept, tableOrder);
}

// Each command takes only its own rows; check-bot plays no rules of its own.
TEST(OptionTable, ACommandRefusesTheRowsItDoesNotTake) {
    const CheckBotOptionsResult check =
        ParseCheckBotOptions({"check-bot", "exec:/bin/true", "--max-ticks", "5"}, {});
    EXPECT_EQ(check.exitCode, 2);
    EXPECT_NE(check.message.find("--max-ticks"), std::string::npos) << check.message;
    // The value 5 would be fine for a match, so the wording matters: the option is unknown to
    // check-bot, not badly filled in.
    EXPECT_NE(check.message.find("is neither an option"), std::string::npos) << check.message;
    const TournamentOptionsResult tournament =
        ParseTournamentOptions({"tournament", "--bot", "idle", "--bot", "simple", "--join-timeout", "5"}, {});
    EXPECT_EQ(tournament.exitCode, 2);
    EXPECT_NE(tournament.message.find("--join-timeout"), std::string::npos) << tournament.message;
    // The other half of the rule: rows that check-bot does take reach its options, both with a
    // value and as a bare flag.
    const CheckBotOptionsResult taken =
        ParseCheckBotOptions({"check-bot", "exec:/bin/true", "--tick-ms", "250", "--no-sandbox"}, {});
    ASSERT_TRUE(taken.run) << taken.message;
    EXPECT_EQ(taken.options.tickMs, 250);
    EXPECT_FALSE(taken.options.sandbox);
}

// A bad value is named by its row's flag in every command that takes the row.
TEST(OptionTable, ABadValueNamesItsFlagInEveryCommand) {
    const OptionsResult match = ParseOptions({"--bot", "idle", "--bot", "idle", "--max-bombs", "0"}, {});
    const TournamentOptionsResult tournament =
        ParseTournamentOptions({"tournament", "--bot", "idle", "--bot", "simple", "--max-bombs", "0"}, {});
    const CheckBotOptionsResult check = ParseCheckBotOptions({"check-bot", "tulip", "--tick-ms", "0"}, {});
    // Whole messages are compared. Only the command in front differs between match and tournament;
    // the flag, the range and the quoted value are the same.
    EXPECT_EQ(match.message, "arena: --max-bombs: expected a whole number from 1 to 1000, got '0'");
    EXPECT_EQ(tournament.message, "arena tournament: --max-bombs: expected a whole number from 1 to 1000, got '0'");
    EXPECT_EQ(check.message, "arena check-bot: --tick-ms: expected a whole number from 1 to 60000, got '0'");
}

}  // namespace
}  // namespace Arena
