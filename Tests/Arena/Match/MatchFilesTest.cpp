/*
 * Checks that a match's kept files are recognised as whole, that each kind of damage is named with
 * the file it struck, and that missing files can be written again. One real match is played for
 * the whole suite, and each test works on a copy of its folder, so damage in one test does not
 * reach another. The tests then call CheckMatchFiles or WriteMatchFiles on that copy and compare
 * the reasons they give.
 */
#include "Match/MatchFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "Arena/ArenaProcess.h"
#include "TestSupport/FileText.h"
#include "TestSupport/FolderAt.h"
#include "TestSupport/SmallFileSystem.h"
#include "Support/TempDirectory.h"

namespace {

namespace fs = std::filesystem;
using namespace ArenaTest;

/// One match of built-ins played by the real arena: the files it keeps are
/// the ones to damage.
class MatchFilesTest : public ::testing::Test {
protected:
    // Runs once, before the first test. The exit status is only stored here; SetUp asserts on it,
    // so each test fails with the arena's own error output if the match did not succeed.
    static void SetUpTestSuite() {
        m_played = new TempDirectory;
        m_status = RunArena({"--bot", "simple", "--bot", "random", "--rounds", "2", "--seed", "3", "--host",
                             "127.0.202.1", "--out", "match", "--no-watch"},
                            m_played->Path());
    }
    static void TearDownTestSuite() {
        delete m_played;
        m_played = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(m_status, 0) << ReadFile(m_played->Path() / "arena-stderr.txt");
        // Without copy options only the files directly in the folder are copied, not its
        // subfolders, and a file already standing at the target is an error.
        fs::copy(m_played->Path() / "match", Match());
    }

    fs::path Match() const { return m_directory.Path() / "match"; }
    std::string Name(const char* file) const { return (Match() / file).string(); }

private:
    static inline TempDirectory* m_played = nullptr;
    // Not 0 until the match has been played, so SetUp cannot take a match that never ran for a
    // good one.
    static inline int m_status = -1;
    // Belongs to one test and goes with it, unlike m_played, which lasts for the suite.
    TempDirectory m_directory;
};

/// Half of the file, as a write cut short leaves it.
void Halve(const fs::path& path) {
    fs::resize_file(path, fs::file_size(path) / 2);
}

TEST_F(MatchFilesTest, TheFilesAMatchKeptAreWholeAndEachDamageIsNamed) {
    const char* replay = Arena::kReplayFile;
    const char* results = Arena::kResultsFile;
    const char* page = Arena::kReplayPageFile;
    const struct {
        // Each case damages one file of a fresh copy and gives the start of the expected reason.
        // The first case has no file and an empty damage function, which must not be called.
        const char* what;
        const char* file;  ///< the one damaged; nullptr: none
        std::function<void(const fs::path& file)> damage;
        std::string reason;  ///< FILE stands for the file's path
    } cases[] = {
        {"as the arena left them", nullptr, {}, ""},
        {"no results", results, [](const fs::path& file) { fs::remove(file); }, "FILE is missing"},
        {"empty results", results, [](const fs::path& file) { TestSupport::WriteFile(file, ""); },
         "FILE is not JSON"},
        {"results cut short", results, Halve, "FILE is not JSON"},
        {"results of another match", results,
         [](const fs::path& file) {
             nlohmann::json json = nlohmann::json::parse(ReadFile(file));
             // Still valid JSON, but no longer equal to the results in the replay's last line.
             json["seed"] = json["seed"].get<std::uint64_t>() + 1;
             TestSupport::WriteFile(file, json.dump(2) + "\n");
         },
         "FILE does not hold the results the replay ends with"},
        {"a link in the place of the results", results,
         [](const fs::path& file) {
             // The content reached through the link is unchanged, so it is the link itself that
             // must be refused.
             fs::rename(file, file.parent_path() / "elsewhere.json");
             fs::create_symlink(file.parent_path() / "elsewhere.json", file);
         },
         "cannot read FILE: a symbolic link stands there"},
        {"no replay", replay, [](const fs::path& file) { fs::remove(file); }, "FILE is missing"},
        {"a replay without its end line", replay,
         [](const fs::path& file) {
             std::string text = ReadFile(file);
             // The text ends in a newline at size - 1, so the search starts one before it and
             // finds the end of the line before the last. For "a\nb\n" it starts at 2, finds 1 and
             // erases from 2, leaving "a\n".
             text.erase(text.rfind('\n', text.size() - 2) + 1);
             TestSupport::WriteFile(file, text);
         },
         "FILE: replay is truncated"},
        {"a replay cut short", replay, Halve, "FILE: replay is truncated"},
        {"no page", page, [](const fs::path& file) { fs::remove(file); }, "FILE is missing"},
        {"a page cut short", page, Halve, "FILE is not a replay page the arena wrote whole"},
    };
    for (const auto& [what, file, damage, reason] : cases) {
        SCOPED_TRACE(what);
        // Undoes the previous case's damage. The folder must go first, as SetUp's copy does not
        // overwrite files.
        fs::remove_all(Match());
        SetUp();
        if (file != nullptr) {
            damage(Match() / file);
        }
        std::string found;
        const bool whole = Arena::CheckMatchFiles(TestSupport::FolderAt(Match()), found);
        EXPECT_EQ(whole, file == nullptr) << found;
        if (file != nullptr) {
            std::string expected = reason;
            // Puts the real path in place of the word FILE, wherever in the reason it stands; only
            // the start of the found reason is compared, since more detail may follow.
            expected.replace(expected.find("FILE"), 4, Name(file));
            EXPECT_EQ(found.rfind(expected, 0), 0u) << found;
        }
    }
}

TEST_F(MatchFilesTest, WritesThePageAgainFromTheReplayAndNamesAMissingReplay) {
    fs::remove(Match() / Arena::kReplayPageFile);
    // No results are passed, so only the replay is there to make the page from. The check after it
    // also needs results.json, which must still match the replay.
    const Arena::MatchFilesErrors written = Arena::WriteMatchFiles(TestSupport::FolderAt(Match()), nullptr);
    EXPECT_FALSE(written.Any()) << written.replay << written.page;
    std::string reason;
    EXPECT_TRUE(Arena::CheckMatchFiles(TestSupport::FolderAt(Match()), reason)) << reason;
    // No temporary file may stay beside the finished page.
    EXPECT_FALSE(fs::exists(Match() / (std::string(Arena::kReplayPageFile) + ".tmp")));

    fs::remove(Match() / Arena::kReplayFile);
    const Arena::MatchFilesErrors missing = Arena::WriteMatchFiles(TestSupport::FolderAt(Match()), nullptr);
    EXPECT_EQ(missing.replay.rfind("cannot read " + Name(Arena::kReplayFile) + ": ", 0), 0u) << missing.replay;
    EXPECT_TRUE(missing.Any());
}

TEST_F(MatchFilesTest, OnAFullOrReadOnlyDiskEachFileNamesItselfAndItsCauseAndTheCheckFindsItMissing) {
    if (const std::string why = TestSupport::SmallFileSystemUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    for (const auto& [what, spoil, cause] : TestSupport::DiskFaults()) {
        SCOPED_TRACE(what);
        // Beside the match folder, not in it. In later rounds the directory already exists, which
        // create_directory accepts.
        const fs::path mount = Match().parent_path() / "small";
        fs::create_directory(mount);
        const std::string outcome = TestSupport::RunOnSmallFileSystem(mount, 4096, [&, spoil = spoil, cause = cause] {
            fs::create_directory(mount / "match");
            // The replay must be in place before the disk is spoiled, as nothing can be written
            // afterwards.
            fs::copy_file(Match() / Arena::kReplayFile, mount / "match" / Arena::kReplayFile);
            ASSERT_TRUE(spoil(mount));
            const Arena::Results results(3, 2, {});
            const Arena::FolderHandle folder = TestSupport::FolderAt(mount / "match");
            const Arena::MatchFilesErrors errors = Arena::WriteMatchFiles(folder, &results);
            const auto expected = [&](const char* file) {
                // The cause is the error number that goes with the fault, so the message must end
                // in the system's own text for it.
                return "cannot write " + (mount / "match" / file).string() + ": " + std::strerror(cause);
            };
            EXPECT_EQ(errors.replay, "") << "the replay already stood whole";
            EXPECT_EQ(errors.results, expected(Arena::kResultsFile));
            EXPECT_EQ(errors.page, expected(Arena::kReplayPageFile));
            std::string reason;
            EXPECT_FALSE(Arena::CheckMatchFiles(folder, reason));
            // The page could not be written either, but the reason names the results.
            EXPECT_EQ(reason, (mount / "match" / Arena::kResultsFile).string() + " is missing");
        });
        EXPECT_EQ(outcome, "passed");
    }
}

}  // namespace
