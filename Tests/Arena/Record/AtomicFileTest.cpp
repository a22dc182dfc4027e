/*
 * Exercises writing a file in one piece, from a ready string or from a callback that fills a
 * stream, against real files in a temporary directory. The first test overwrites one file both
 * ways and checks that it stays alone in its folder. The second makes the write fail in different
 * ways and checks that the error is told and what was there before is kept.
 */
#include "Record/AtomicFile.h"
#include "Support/FileText.h"
#include "Support/TempDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using TestSupport::ReadFile;
using TestSupport::WriteFile;

TEST(AtomicFile, ReplacesTheFileWholeAndLeavesNothingBeside) {
    TempDirectory directory;
    const fs::path path = directory.Path() / "standings.json";
    WriteFile(path, "old");
    std::string error;
    ASSERT_TRUE(Arena::WriteFileAtomically(path, std::string("new text"), error)) << error;
    EXPECT_EQ(ReadFile(path), "new text");
    ASSERT_TRUE(Arena::WriteFileAtomically(
        path,
        [](std::ostream& output, std::string&) {
            output << "streamed";
            return true;
        },
        error))
        << error;
    EXPECT_EQ(ReadFile(path), "streamed");
    // One entry means just the target; a leftover working file under whatever name would make it
    // two.
    EXPECT_EQ(std::distance(fs::directory_iterator(directory.Path()), fs::directory_iterator()), 1);
}

// Whatever goes wrong, the file keeps its old content and no half-written
// file stays beside it.
TEST(AtomicFile, AFailureLeavesTheOldFileAndRemovesTheOneBeside) {
    struct Case {
        const char* what;
        std::string name;  ///< the file written, inside the test's directory
        bool fillGivesUp;
        std::string errorPart;
    };
    // In the last two cases the filler succeeds, so the failure has to come from the path itself.
    const std::vector<Case> cases = {
        {"the filler gives up halfway", "page.html", true, "the replay broke"},
        {"the folder is missing", "missing/page.html", false, "cannot write"},
        {"a folder stands in the file's place", "folder", false, "cannot write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDirectory directory;
        fs::create_directory(directory.Path() / "folder");
        // Something inside the folder shows whether a failed write over it removed or emptied it.
        WriteFile(directory.Path() / "folder" / "inside", "kept");
        WriteFile(directory.Path() / "page.html", "old");
        const fs::path path = directory.Path() / c.name;
        std::string error;
        EXPECT_FALSE(Arena::WriteFileAtomically(
            path,
            [&c](std::ostream& output, std::string& fillError) {
                // Some output goes out before the filler gives up, so there is a partial file to
                // clean away.
                output << "half a page";
                if (c.fillGivesUp) {
                    fillError = "the replay broke";
                }
                return !c.fillGivesUp;
            },
            error));
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
        EXPECT_EQ(ReadFile(directory.Path() / "page.html"), "old");
        EXPECT_EQ(ReadFile(directory.Path() / "folder" / "inside"), "kept");
        // The path is the case's own target, so the name looked for is its name with ".tmp" added.
        EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
    }
}

}  // namespace
