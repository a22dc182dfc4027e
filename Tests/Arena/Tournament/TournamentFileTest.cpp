/*
 * Tests how a tournament's record is kept as JSON: what the writer stores must come back from the
 * reader, older layouts must still load, and edited or foreign files must be refused with a
 * reason. The fixture passes a record through the real writer, hands the parsed JSON to the test
 * to alter, and writes it back under a second name for the reader. A hash over the schedule and
 * the settings ties the fields together, so a plausible edit to one of them is still caught. The
 * last test makes a write fail on a read-only file system and checks that the earlier file
 * survives.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "TestSupport/FolderAt.h"
#include "TestSupport/SmallFileSystem.h"
#include "Support/TempDirectory.h"
#include "Tournament/TournamentFile.h"

namespace Arena {
namespace {

// Gives a record that agrees with itself, which the reader's checks need. The arguments, schedule
// and shard tell the same story: seed 4 appears twice, and "1/3" is index 1 of 3.
TournamentRecord SampleRecord() {
    TournamentRecord record;
    record.version = "0.1.0";
    record.arguments = {"--bot", "simple", "--bot", "random", "--bot", "idle", "--seed", "4", "--shard", "1/3"};
    record.names = {"simple", "random", "idle"};
    record.specs = {"simple", "random", "idle"};
    record.schedule.entrants = 3;
    record.schedule.players = 2;
    record.schedule.encounters = 5;
    record.schedule.seed = 4;
    record.settings = "entrant simple=simple\n";
    record.encounters = 5;
    // Comes after the schedule and settings are filled in, because the hash is computed from both.
    // Changing either further down would leave a record that the reader refuses.
    record.hash = ScheduleHash(Schedule(record.schedule), record.settings);
    record.shard = {1, 3};
    return record;
}

class TournamentFileTest : public ::testing::Test {
protected:
    /// Writes `json` as a file of the folder; returns its name.
    std::string Write(const nlohmann::json& json) {
        // The unnamed stream is closed at the end of this statement, so the JSON is on disk before
        // the name goes to the reader. A later call replaces the same file.
        std::ofstream(m_directory.Path() / "edited.json") << json.dump(1);
        return "edited.json";
    }
    // Returns a value, so it can only use EXPECT here: a gtest ASSERT needs a function that
    // returns void. After a failed write the parse below still runs.
    nlohmann::json Written(const TournamentRecord& record) {
        const std::filesystem::path path = m_directory.Path() / "tournament.json";
        std::string error;
        EXPECT_TRUE(WriteTournamentFile(Folder(), "tournament.json", record, error)) << error;
        std::ifstream file(path);
        return nlohmann::json::parse(file);
    }

    FolderHandle Folder() const { return TestSupport::FolderAt(m_directory.Path()); }

    TempDirectory m_directory;
};

TEST_F(TournamentFileTest, ReadsBackWhatItWrote) {
    TournamentRecord record = SampleRecord();
    // The sample leaves these two fields at their defaults, so they are set here to show that they
    // are stored rather than filled in again on reading.
    record.mergedFrom = {"/runs/a", "/runs/b"};
    record.concurrency = 3;
    std::string error;
    const std::optional<TournamentRecord> read = ReadTournamentFile(Folder(), Write(Written(record)), error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->arguments, record.arguments);
    EXPECT_EQ(read->names, record.names);
    EXPECT_EQ(read->specs, record.specs);
    EXPECT_EQ(read->schedule.players, 2);
    EXPECT_EQ(read->schedule.entrants, 3);
    EXPECT_EQ(read->schedule.seed, 4u);
    EXPECT_EQ(read->encounters, record.encounters);
    EXPECT_EQ(read->hash, record.hash);
    EXPECT_EQ(read->shard.index, 1);
    EXPECT_EQ(read->shard.count, 3);
    EXPECT_EQ(read->mergedFrom, record.mergedFrom);
    EXPECT_EQ(read->concurrency, 3);
}

TEST_F(TournamentFileTest, AFolderFromBeforeShardsReadsAsAWholeRun) {
    nlohmann::json json = Written(SampleRecord());
    json.erase("shard");
    json.erase("mergedFrom");
    std::string error;
    const std::optional<TournamentRecord> read = ReadTournamentFile(Folder(), Write(json), error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->shard.count, 1);
    EXPECT_TRUE(read->mergedFrom.empty());
}

TEST_F(TournamentFileTest, AFolderThatListsItsScheduleReadsByTheListsLength) {
    // Earlier arenas wrote the whole schedule; the hash still checks it.
    nlohmann::json json = Written(SampleRecord());
    // Turns the current layout into the list layout: the count goes and an array takes its place,
    // so the 5 expected below can only come from the array's length.
    json.erase("encounters");
    json["schedule"] = nlohmann::json::array();
    for (const Encounter& encounter : BuildSchedule(SampleRecord().schedule)) {
        json["schedule"].push_back(
            {{"index", encounter.index}, {"seating", encounter.seating}, {"mapSeed", encounter.mapSeed}});
    }
    std::string error;
    const std::optional<TournamentRecord> read = ReadTournamentFile(Folder(), Write(json), error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->encounters, 5);
    EXPECT_EQ(read->hash, SampleRecord().hash);
}

TEST_F(TournamentFileTest, RefusesFilesItDidNotWriteOrThatWereChanged) {
    // The cases start from copies of this one good file, so a refusal can be put down to the
    // single edit made.
    const nlohmann::json good = Written(SampleRecord());
    struct Case {
        const char* what;
        std::function<void(nlohmann::json&)> edit;
        const char* reason;
    };
    // The edits that expect "not its" leave a value that is fine by itself, such as seed 5 instead
    // of 4, and are caught by the hash. The others name the field at fault: "3/3" is out of range
    // because with three shards the index runs from 0 to 2.
    const std::vector<Case> cases = {
        {"not an object", [](nlohmann::json& json) { json = nlohmann::json::array(); }, "not a JSON object"},
        {"no hash", [](nlohmann::json& json) { json.erase("hash"); }, "'hash' is missing"},
        {"a changed number of encounters", [](nlohmann::json& json) { json["encounters"] = 6; },
         "not its"},
        {"a changed seed", [](nlohmann::json& json) { json["seed"] = 5; }, "not its"},
        {"a changed setting", [](nlohmann::json& json) { json["settings"] = "entrant simple=tulip\n"; },
         "not its"},
        {"no encounters", [](nlohmann::json& json) { json["encounters"] = 0; }, "'encounters'"},
        {"too many encounters", [](nlohmann::json& json) { json["encounters"] = 10'000'001; }, "'encounters'"},
        {"a concurrency no run has", [](nlohmann::json& json) { json["concurrency"] = 1000; }, "'concurrency'"},
        {"a bad shard", [](nlohmann::json& json) { json["shard"] = "3/3"; }, "'shard'"},
        {"a negative seed", [](nlohmann::json& json) { json["seed"] = -1; }, "'seed'"},
        {"five seats", [](nlohmann::json& json) { json["players"] = 5; }, "'players'"},
    };
    for (const Case& c : cases) {
        nlohmann::json json = good;
        c.edit(json);
        std::string error;
        EXPECT_FALSE(ReadTournamentFile(Folder(), Write(json), error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find("is not a tournament file"), std::string::npos) << c.what << ": " << error;
    }
    std::string error;
    EXPECT_FALSE(ReadTournamentFile(Folder(), "missing.json", error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

TEST_F(TournamentFileTest, AReadOnlyOutNamesTheFileAndTheCauseAndKeepsTheOldFile) {
    if (const std::string why = TestSupport::SmallFileSystemUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::filesystem::path mount = m_directory.Path() / "rofs";
    std::filesystem::create_directory(mount);
    const std::string outcome = TestSupport::RunOnSmallFileSystem(mount, 256, [&] {
        std::string error;
        ASSERT_TRUE(WriteTournamentFile(TestSupport::FolderAt(mount), "tournament.json", SampleRecord(), error)) << error;
        ASSERT_TRUE(TestSupport::RemountReadOnly(mount)) << std::strerror(errno);
        // A different version marks the second write, so that the read at the end can tell the old
        // file ("0.1.0") from a replaced one ("0.2.0").
        TournamentRecord changed = SampleRecord();
        changed.version = "0.2.0";
        EXPECT_FALSE(WriteTournamentFile(TestSupport::FolderAt(mount), "tournament.json", changed, error));
        // Compares the whole message, so it must name the requested file and not some temporary
        // one, and must give the system's own text for the cause.
        EXPECT_EQ(error, "cannot write " + (mount / "tournament.json").string() + ": " + std::strerror(EROFS));
        const std::optional<TournamentRecord> read =
            ReadTournamentFile(TestSupport::FolderAt(mount), "tournament.json", error);
        ASSERT_TRUE(read) << error;
        EXPECT_EQ(read->version, "0.1.0");
    });
    EXPECT_EQ(outcome, "passed");
}

}  // namespace
}  // namespace Arena
