#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Arena/ArenaProcess.h"

// A bot may leave links in its folder or beside it for the arena, often run
// as root, to write through. These run the real arena with links planted
// where it writes and check that a victim file outside --out stays as it was.

namespace ArenaTest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPrecious = "precious";

/// A temporary folder holding the arena's --out ("out") and, outside it, a
/// victim folder with one file, which every planted link points at.
class PlantedLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(Victim());
        WriteFile(VictimFile(), kPrecious);
    }

    fs::path Base() const { return m_directory.Path(); }
    fs::path Out() const { return Base() / "out"; }
    fs::path Victim() const { return Base() / "victim"; }
    fs::path VictimFile() const { return Victim() / "victim.txt"; }

    void ExpectVictimUntouched() const {
        EXPECT_EQ(ReadFile(VictimFile()), kPrecious);
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(Victim())) {
            names.insert(entry.path().filename().string());
        }
        EXPECT_EQ(names, std::set<std::string>{"victim.txt"});
    }

    /// Expects a regular file, not a link, at `path`.
    static void ExpectFile(const fs::path& path) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << path;
    }

    std::vector<std::string> Tournament(const std::string& out, const std::string& host,
                                        std::vector<std::string> entrants) const {
        std::vector<std::string> arguments = {"tournament", "--players", "2",     "--encounters", "4",
                                              "--seed",     "9",         "--map", "9x9",          "--tick-ms",
                                              "20",         "--max-ticks", "40",  "--concurrency", "1",
                                              "--host",     host,        "--out", out};
        for (const std::string& entrant : entrants) {
            arguments.insert(arguments.end(), {"--bot", entrant});
        }
        return arguments;
    }

    TempDirectory m_directory;
};

TEST_F(PlantedLinkTest, AMatchWritesItsFilesInPlaceOfLinks) {
    for (const std::string name : {"results.json", "results.json.tmp", "replay.jsonl", "replay.html", "replay.html.tmp"}) {
        SCOPED_TRACE(name);
        fs::remove_all(Out());
        fs::create_directory(Out());
        fs::create_symlink(VictimFile(), Out() / name);
        ArenaProcess arena({"--bot", "simple", "--bot", "random", "--rounds", "1", "--map", "9x9", "--out", "out"},
                           Base());
        ASSERT_EQ(arena.Wait(), 0) << arena.Stderr();
        ExpectVictimUntouched();
        for (const std::string written : {"results.json", "replay.jsonl", "replay.html"}) {
            ExpectFile(Out() / written);
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(Out() / (name.ends_with(".tmp") ? name : name + ".tmp"))));
        EXPECT_EQ(nlohmann::json::parse(ReadFile(Out() / "results.json"))["rounds"], 1);
    }
}

// Each encounter's bot plants links where the arena writes next: its
// encounter's results.json and the page's file beside, the tournament's
// standings and report, the next encounter's whole folder and, further on,
// a bot folder and a stdout.txt of encounters to come.
TEST_F(PlantedLinkTest, ATournamentNeverWritesThroughWhatABotPlanted) {
    const std::string victim = Victim().string();
    TestSupport::WriteExecutable(Base() / "plant.sh", R"bash(#!/bin/bash
victim=')bash" + victim + R"bash('
encounter=$((10#$(basename "$(dirname "$(dirname "$PWD")")")))
matches=../../..
next=$(printf %05d $((encounter + 1)))
after=$(printf %05d $((encounter + 2)))
third=$(printf %05d $((encounter + 3)))
ln -sfn "$victim/victim.txt" ../../results.json
ln -sfn "$victim/victim.txt" ../../replay.html.tmp
ln -sfn "$victim/victim.txt" ../../../../standings.json.tmp
ln -sfn "$victim/victim.txt" ../../../../report.html
ln -sfn "$victim" "$matches/$next"
mkdir -p "$matches/$after/bots" "$matches/$third/bots/1-plant.sh" "$matches/$third/bots/2-plant.sh"
ln -sfn "$victim" "$matches/$after/bots/1-plant.sh"
ln -sfn "$victim" "$matches/$after/bots/2-plant.sh"
ln -sfn "$victim/victim.txt" "$matches/$third/bots/1-plant.sh/stdout.txt"
ln -sfn "$victim/victim.txt" "$matches/$third/bots/2-plant.sh/stdout.txt"
echo planted
)bash");
    // Without the sandbox, which would hide --out from the bot: this shows
    // the arena's own defence, that it follows no link whoever planted it
    // (the sandbox keeping the bot from planting is shown with the hostile bots).
    std::vector<std::string> arguments = Tournament("out", "127.0.0.70", {"exec:./plant.sh", "simple"});
    arguments.push_back("--no-sandbox");
    ArenaProcess arena(arguments, Base());
    ASSERT_EQ(arena.Wait(), 0) << arena.Stdout() << arena.Stderr();
    ExpectVictimUntouched();
    for (const std::string name : {"standings.json", "report.html", "rounds.jsonl", "tournament.json"}) {
        ExpectFile(Out() / name);
    }
    EXPECT_EQ(nlohmann::json::parse(ReadFile(Out() / "standings.json"))["encounters"], 4);
    for (const std::string encounter : {"00000", "00001", "00002", "00003"}) {
        SCOPED_TRACE(encounter);
        const fs::path folder = Out() / "matches" / encounter;
        EXPECT_FALSE(fs::is_symlink(folder));
        ExpectFile(folder / "results.json");
        ExpectFile(folder / "replay.html");
        // Each encounter's bot ran in a folder of its own and wrote its own log.
        int bots = 0;
        for (const fs::directory_entry& bot : fs::directory_iterator(folder / "bots")) {
            EXPECT_FALSE(bot.is_symlink()) << bot.path();
            ExpectFile(bot.path() / "stdout.txt");
            EXPECT_EQ(ReadFile(bot.path() / "stdout.txt"), "planted\n");
            ++bots;
        }
        EXPECT_EQ(bots, 1);
    }
}

// An encounter played again on --resume starts in a fresh folder, whatever
// the bot left in its place the first time.
TEST_F(PlantedLinkTest, AnEncounterPlayedAgainOnResumeGetsAFreshFolder) {
    TestSupport::WriteExecutable(Base() / "quiet.sh", "#!/bin/bash\necho quiet\necho quiet >&2\n");
    using Plant = std::function<void(const fs::path& encounter, const fs::path& victim)>;
    const auto botFolder = [](const fs::path& encounter) {
        return fs::directory_iterator(encounter / "bots")->path();
    };
    struct Case {
        const char* what;
        Plant plant;
    };
    const std::vector<Case> cases = {
        {"the encounter's folder replaced by a link to a folder outside",
         [](const fs::path& encounter, const fs::path& victim) {
             fs::remove_all(encounter);
             fs::create_directory_symlink(victim, encounter);
         }},
        {"the bot's logs replaced by links",
         [&botFolder](const fs::path& encounter, const fs::path& victim) {
             for (const std::string log : {"stdout.txt", "stderr.txt"}) {
                 fs::remove(botFolder(encounter) / log);
                 fs::create_symlink(victim / "victim.txt", botFolder(encounter) / log);
             }
         }},
        {"the bot's folder replaced by a link",
         [&botFolder](const fs::path& encounter, const fs::path& victim) {
             const fs::path bot = botFolder(encounter);
             fs::remove_all(bot);
             fs::create_directory_symlink(victim, bot);
         }},
        {"the match's files replaced by links and a tree left beside them",
         [](const fs::path& encounter, const fs::path& victim) {
             for (const std::string name : {"results.json", "replay.jsonl", "replay.html"}) {
                 fs::remove(encounter / name);
                 fs::create_symlink(victim / "victim.txt", encounter / name);
             }
             fs::create_directories(encounter / "left" / "behind");
             fs::create_directory_symlink(victim, encounter / "left" / "behind" / "victim");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Out());
        ArenaProcess first(Tournament("out", "127.0.0.71", {"exec:./quiet.sh", "simple"}), Base());
        ASSERT_EQ(first.Wait(), 0) << first.Stdout() << first.Stderr();
        // Encounter 3 is cut from the rounds, as a stop in its middle leaves them.
        std::string kept;
        std::istringstream lines(ReadFile(Out() / "rounds.jsonl"));
        for (std::string line; std::getline(lines, line);) {
            if (nlohmann::json::parse(line)["encounter"] != 3) {
                kept += line + "\n";
            }
        }
        WriteFile(Out() / "rounds.jsonl", kept);
        const fs::path encounter = Out() / "matches" / "00003";
        c.plant(encounter, Victim());

        ArenaProcess resumed({"tournament", "--resume", "out"}, Base());
        ASSERT_EQ(resumed.Wait(), 0) << resumed.Stdout() << resumed.Stderr();
        ExpectVictimUntouched();
        EXPECT_NE(resumed.Stdout().find("3 of 4 encounters already played"), std::string::npos) << resumed.Stdout();
        EXPECT_FALSE(fs::is_symlink(encounter));
        EXPECT_FALSE(fs::exists(encounter / "left"));
        for (const std::string name : {"results.json", "replay.jsonl", "replay.html"}) {
            ExpectFile(encounter / name);
        }
        const fs::path bot = botFolder(encounter);
        EXPECT_FALSE(fs::is_symlink(bot));
        EXPECT_EQ(ReadFile(bot / "stdout.txt"), "quiet\n");
        EXPECT_EQ(ReadFile(bot / "stderr.txt"), "quiet\n");
    }
}

}  // namespace
}  // namespace ArenaTest
