#include "Players/PlayerRegistry.h"

#include <gtest/gtest.h>

#include <string>

#include "Engine/GameState.h"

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
