#include "Players/PlayerRegistry.h"

#include <gtest/gtest.h>

#include <string>

#include "Arena/Engine/EngineTestMaps.h"
#include "Engine/GameState.h"
#include "Players/PlayerView.h"
#include "Players/SearchPlayer.h"

namespace Arena {
namespace {

// Every row must read back as itself, and a built-in must be one the arena can make.
TEST(PlayerRegistry, EveryRowParsesBackToItsKindAndEveryBuiltInCanBeMade) {
    const Rules rules;
    for (const PlayerEntry& entry : PlayerRegistry()) {
        const std::string spec = entry.kind == PlayerKind::EXEC ? "exec:/bin/true" : std::string(entry.spec);
        const std::optional<BotSpec> bot = ParseBotSpec(spec);
        ASSERT_TRUE(bot.has_value()) << spec;
        EXPECT_EQ(bot->kind, entry.kind) << spec;
        EXPECT_EQ(IsBuiltIn(entry.kind), entry.make != nullptr) << spec;
        EXPECT_EQ(IsBuiltinPlayer(spec), entry.make != nullptr) << spec;
        EXPECT_EQ(MakeBuiltinPlayer(spec, rules, 7, 1) != nullptr, entry.make != nullptr) << spec;
        EXPECT_FALSE(entry.help.empty()) << spec;
    }
    EXPECT_EQ(ParseBotSpec("exec:/bin/true")->program, "/bin/true");
}

TEST(PlayerRegistry, RefusesWhatNoRowNames) {
    for (const char* text : {"", "exec:", "Simple", "simple ", "exec", "tulip2"}) {
        EXPECT_FALSE(ParseBotSpec(text).has_value()) << "'" << text << "'";
    }
}

// A built-in's settings follow its name; what is wrong with them is said, with
// the settings it takes, and no half-read spec is handed on.
TEST(PlayerRegistry, ReadsABuiltInsSettingsAndSaysWhatIsWrongWithThem) {
    struct Case {
        const char* text;
        int budget;            ///< the budget read over a default of 1,000; 0 where the spec is refused
        const char* problem;   ///< what SpecProblem must say; nullptr where the spec is read
    };
    const Case cases[] = {
        {"search", kDefaultSearchBudget, nullptr},
        {"search:budget=200", 200, nullptr},
        {"search:budget=20000", 20000, nullptr},
        {"search:budget=199", 0, "search:budget must be a whole number from 200 to 20000, got '199'"},
        {"search:budget=20001", 0, "search:budget must be a whole number from 200 to 20000, got '20001'"},
        {"search:budget=2e3", 0, "got '2e3'"},
        {"search:budget=", 0, "got ''"},
        {"search:200", 0, "expected KEY=VALUE after 'search:', got '200': search takes budget=N (200 to 20000)"},
        {"search:", 0, "expected KEY=VALUE after 'search:', got ''"},
        {"search:budget=300,", 0, "expected KEY=VALUE after 'search:', got ''"},
        {"search:depth=3", 0, "unknown setting 'depth': search takes budget=N (200 to 20000)"},
        {"search:budget=300,budget=400", 0, "search:budget is given twice"},
        {"simple:budget=300", 0, "simple takes no settings, got 'simple:budget=300'"},
        {"tulip:budget=300", 0, "expected tulip, exec:PATH, remote, idle, random, simple or search, got"},
        {"Search:budget=300", 0, "expected tulip, exec:PATH, remote"},
    };
    for (const Case& c : cases) {
        const std::optional<BotSpec> bot = ParseBotSpec(c.text);
        EXPECT_EQ(bot.has_value(), c.problem == nullptr) << c.text;
        EXPECT_EQ(IsBuiltinPlayer(c.text), c.problem == nullptr) << c.text;
        if (bot) {
            EXPECT_EQ(bot->spec, c.text);
            EXPECT_EQ(bot->SettingsOver({}).searchBudget, c.budget) << c.text;
            EXPECT_EQ(bot->Sets(&BuiltinSettings::searchBudget), c.budget != kDefaultSearchBudget) << c.text;
        } else {
            const std::string problem = SpecProblem(c.text, SpecChoice::ANY);
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.text << " -> " << problem;
        }
    }
    EXPECT_EQ(ParseBotSpec("exec:/opt/bot:budget=3")->program, "/opt/bot:budget=3") << "a path is taken whole";
}

// The budget a spec sets is the one the player keeps to; without one, the
// command's budget holds.
TEST(PlayerRegistry, ASearchPlayerKeepsToTheBudgetItsSpecSets) {
    const Rules rules;
    const PlayerView view = MakePlayerView(
        ArenaTest::Draw("+++++++++\n+1.#.#..+\n+.+.+.+.+\n+..#...#+\n+.+.+.+.+\n+#..#..2+\n+++++++++\n"), 1);
    const auto ticksOf = [&](const std::string& spec, int searchBudget) {
        const std::unique_ptr<BuiltinPlayer> player = MakeBuiltinPlayer(spec, rules, 1, 1, searchBudget);
        const auto* search = dynamic_cast<SearchPlayer*>(player.get());
        EXPECT_NE(search, nullptr) << spec;
        player->Decide(view);
        return search == nullptr ? 0LL : search->LastTicks();
    };
    const long long generous = ticksOf("search", 5000);
    EXPECT_GT(generous, 300);
    EXPECT_LE(ticksOf("search:budget=300", 5000), 300);
    EXPECT_EQ(ticksOf("search:budget=5000", 300), generous);
    EXPECT_EQ(ticksOf("search", 300), ticksOf("search:budget=300", 5000));
}

// The lists the help and error texts of the commands are made of.
TEST(PlayerRegistry, ListsTheSpecsOfEachChoice) {
    EXPECT_EQ(SpecList(SpecChoice::ANY), "tulip, exec:PATH, remote, idle, random, simple or search");
    EXPECT_EQ(SpecList(SpecChoice::STARTED), "tulip, exec:PATH, idle, random, simple or search");
    EXPECT_EQ(SpecList(SpecChoice::SPAWNED), "tulip or exec:PATH");
    const std::string help = PlayerHelp(SpecChoice::SPAWNED);
    EXPECT_EQ(help.rfind("Players:\n  tulip ", 0), 0U) << help;
    EXPECT_NE(help.find("\n  exec:PATH "), std::string::npos) << help;
    EXPECT_EQ(help.find("idle"), std::string::npos) << help;
}

}  // namespace
}  // namespace Arena
