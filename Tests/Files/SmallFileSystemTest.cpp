/*
 * Exercises two helpers that give a test a tiny file system of its own: one runs a callback on it,
 * the other a list of command lines. Each test mounts it on an empty folder in a temporary
 * directory and works there until the space runs out. Back in the test's own process, it then
 * checks that the mount table has no such entry and the folder is still empty.
 */
#include "TestSupport/SmallFileSystem.h"
#include "TestSupport/FileText.h"
#include "Support/TempDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class SmallFileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A non-empty reason skips the test; GTEST_SKIP returns from SetUp, so neither the folder
        // nor the test body is reached.
        if (const std::string why = TestSupport::SmallFileSystemUnavailable(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        fs::create_directory(Mount());
    }
    fs::path Mount() const { return m_directory.Path() / "small"; }

    /// Whether this process's mount table lists the mount point: a mount that
    /// leaked out of the child would.
    bool SeenOutside() const {
        // The spaces on both sides match a whole field, so a longer path that merely starts with
        // this one does not count.
        return TestSupport::ReadFile("/proc/self/mountinfo").find(" " + Mount().string() + " ") != std::string::npos;
    }

private:
    TempDirectory m_directory;
};

TEST_F(SmallFileSystemTest, ChecksRunOnAFullAndThenReadOnlyTmpfsThatNoOneElseSees) {
    const std::string outcome = TestSupport::RunOnSmallFileSystem(Mount(), 64, [this] {
        EXPECT_TRUE(SeenOutside()) << "the child sees its own mount";
        EXPECT_TRUE(TestSupport::FillFileSystem(Mount() / "filler"));
        EXPECT_LE(fs::file_size(Mount() / "filler"), 64u * 1024) << "the size holds";
        // Filling has to come before this, while writes are still allowed. EROFS below, rather
        // than ENOSPC, shows that the remount and not the lack of space stops the new file.
        ASSERT_TRUE(TestSupport::RemountReadOnly(Mount())) << std::strerror(errno);
        EXPECT_EQ(std::fopen((Mount() / "new").c_str(), "w"), nullptr);
        EXPECT_EQ(errno, EROFS);
    });
    EXPECT_EQ(outcome, "passed");
    EXPECT_FALSE(SeenOutside());
    EXPECT_TRUE(fs::is_empty(Mount()));
}

TEST_F(SmallFileSystemTest, RunsCommandLinesInTurnOnOneFileSystemWithTheirStatusAndOutput) {
    const std::string mount = Mount().string();
    const std::vector<TestSupport::CommandRun> runs = TestSupport::RunCommandsOnSmallFileSystem(
        Mount(), 64,
        {{"/bin/sh", "-c", "echo kept > " + mount + "/file; echo to stderr >&2"},
         {"/bin/sh", "-c", "cat " + mount + "/file; exit 3"},
         {"/bin/sh", "-c", "head -c 1000000 /dev/zero > " + mount + "/big"},
         {"/no/such/program"}},
        Mount());
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].status, 0);
    EXPECT_EQ(runs[0].output, "to stderr\n");
    EXPECT_EQ(runs[1].status, 3);
    EXPECT_EQ(runs[1].output, "kept\n") << "what one command leaves, the next one finds";
    EXPECT_NE(runs[2].status, 0);
    // 1,000,000 bytes cannot fit into 64 KiB (65,536 bytes), so head fails partway and its message
    // on stderr lands in the output.
    EXPECT_NE(runs[2].output.find(std::strerror(ENOSPC)), std::string::npos) << runs[2].output;
    EXPECT_EQ(runs[3].status, 127);
    EXPECT_FALSE(SeenOutside());
    EXPECT_TRUE(fs::is_empty(Mount()));
}

}  // namespace
