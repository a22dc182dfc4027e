#include "Commands/CommandTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Arena/ArenaProcess.h"
#include "Support/TempDirectory.h"

namespace Arena {
namespace {

using ArenaTest::ArenaProcess;
using ArenaTest::ReadFile;
using ArenaTest::RunArena;

// The program's help is where a user finds the commands: every row shows up.
TEST(CommandTable, ArenaHelpListsEveryCommand) {
    TempDirectory directory;
    ArenaProcess arena({"--help"}, directory.Path());
    ASSERT_EQ(arena.Wait(), 0);
    const std::string help = arena.Stdout();
    for (const CommandEntry& command : CommandTable()) {
        EXPECT_NE(help.find("\n  " + std::string(command.name.name) + " "), std::string::npos) << command.name.name;
        EXPECT_NE(help.find(command.name.description), std::string::npos) << command.name.name;
    }
}

// The match is the command without a name and with one; check-replay is a
// command of its own and the match's option alike.
TEST(CommandTable, NamedAndUnnamedCommandsRunAlike) {
    TempDirectory directory;
    ASSERT_EQ(RunArena({"match", "--bot", "simple", "--bot", "idle", "--rounds", "1", "--seed", "3", "--max-ticks",
                        "30", "--no-watch", "--out", "named"},
                       directory.Path()),
              0);
    ASSERT_EQ(RunArena({"--bot", "simple", "--bot", "idle", "--rounds", "1", "--seed", "3", "--max-ticks", "30",
                        "--no-watch", "--out", "unnamed"},
                       directory.Path()),
              0);
    EXPECT_EQ(ReadFile(directory.Path() / "named" / "replay.jsonl"),
              ReadFile(directory.Path() / "unnamed" / "replay.jsonl"));
    const std::string replay = (directory.Path() / "named" / "replay.jsonl").string();
    ArenaProcess command({"check-replay", replay}, directory.Path());
    ASSERT_EQ(command.Wait(), 0) << command.Stderr();
    const std::string commandSays = command.Stdout();
    ArenaProcess option({"--check-replay", replay}, directory.Path());
    ASSERT_EQ(option.Wait(), 0) << option.Stderr();
    EXPECT_EQ(commandSays, option.Stdout());
    EXPECT_EQ(RunArena({"check-replay"}, directory.Path()), 2);
}

}  // namespace
}  // namespace Arena
