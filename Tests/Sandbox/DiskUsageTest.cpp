// Measuring a bot's folders on real trees it could have planted.

#include "Sandbox/DiskUsage.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport/FileText.h"
#include "Support/TempDirectory.h"

namespace Arena {
namespace {

namespace fs = std::filesystem;

// Builds small trees in temporary folders, runs MeasureDisk over them and compares the entries,
// bytes and too-deep flag it returns. Entry counts can be checked exactly, whereas bytes are held
// between bounds because folders take blocks of their own. The trees hold what would mislead a
// simple walk: symbolic and hard links, a sparse file, another mount, deep nesting and more
// entries than allowed. kPlenty is the entry limit wherever that limit is not what is tested.
constexpr std::uint64_t kMegabyte = 1024 * 1024;
constexpr std::uint64_t kPlenty = 1'000'000;

// Real bytes are written, so the file takes disk blocks, unlike the sparse file made with
// resize_file further down.
void WriteBytes(const fs::path& path, std::size_t bytes) {
    TestSupport::WriteFile(path, std::string(bytes, 'x'));
}

/// `levels` folders, each inside the one before, below `top`; the deepest.
fs::path Nest(const fs::path& top, int levels) {
    fs::path folder = top;
    for (int level = 0; level < levels; ++level) {
        folder /= "d";
    }
    // The whole chain is made at once; with `levels` 0 it is `top` itself.
    fs::create_directories(folder);
    return folder;
}

TEST(DiskUsage, CountsEveryEntryBelowTheFoldersAndTheBytesTheyHold) {
    TempDirectory directory;
    const fs::path top = directory.Path();
    WriteBytes(top / "a", 3 * kMegabyte);
    fs::create_directories(top / "inner" / "deeper");
    WriteBytes(top / "inner" / "b", kMegabyte);
    TestSupport::WriteFile(top / "inner" / "deeper" / "empty", "");
    const DiskUsage usage = MeasureDisk({top.string()}, kPlenty);
    // The five are a, inner, inner/b, inner/deeper and inner/deeper/empty; the measured folder
    // itself is not counted.
    EXPECT_EQ(usage.entries, 5U);
    EXPECT_GE(usage.bytes, 4 * kMegabyte);
    EXPECT_LT(usage.bytes, 4 * kMegabyte + 64 * 1024) << "the folders take a few blocks";
    EXPECT_FALSE(usage.tooDeep);
}

TEST(DiskUsage, FollowsNoLinkAndCountsNoHoleNorASecondName) {
    TempDirectory directory;
    const fs::path top = directory.Path() / "bot";
    const fs::path other = directory.Path() / "tmp";
    fs::create_directories(top);
    fs::create_directories(other);
    fs::create_directory_symlink("/", top / "root");
    fs::create_directory_symlink("/usr", other / "usr");
    fs::create_symlink("/usr/bin/env", top / "env");
    // These 2 MB get three names across the two measured folders. Each name is an entry, yet the
    // bytes must count once, or the total would reach 4 MB or more.
    WriteBytes(top / "data", 2 * kMegabyte);
    fs::create_hard_link(top / "data", top / "data2");
    fs::create_hard_link(top / "data", other / "data3");
    {
        std::ofstream sparse(top / "sparse");
    }
    // The length becomes 1 GB with no data written, so counting by file length instead of blocks
    // held would break the 3 MB bound.
    fs::resize_file(top / "sparse", 1024 * kMegabyte);
    const DiskUsage usage = MeasureDisk({top.string(), other.string()}, kPlenty);
    // Five in bot (root, env, data, data2, sparse) and two in tmp (usr, data3). The links are
    // entries themselves, but nothing behind them is.
    EXPECT_EQ(usage.entries, 7U);
    EXPECT_GE(usage.bytes, 2 * kMegabyte);
    EXPECT_LT(usage.bytes, 3 * kMegabyte);
}

TEST(DiskUsage, AMissingOrLinkedFolderCountsNothing) {
    TempDirectory directory;
    const fs::path real = directory.Path() / "real";
    fs::create_directories(real);
    WriteBytes(real / "a", kMegabyte);
    fs::create_directory_symlink(real, directory.Path() / "link");
    // The last of the three is a plain file given where a folder is expected.
    for (const fs::path& folder : {directory.Path() / "missing", directory.Path() / "link", real / "a"}) {
        SCOPED_TRACE(folder.string());
        const DiskUsage usage = MeasureDisk({folder.string()}, kPlenty);
        EXPECT_EQ(usage.entries, 0U);
        EXPECT_EQ(usage.bytes, 0U);
    }
}

TEST(DiskUsage, EntersNoOtherFileSystem) {
    // /dev/shm is a file system of its own inside /dev on Linux.
    struct stat devices {};
    struct stat shared {};
    if (stat("/dev", &devices) != 0 || stat("/dev/shm", &shared) != 0 || devices.st_dev == shared.st_dev) {
        GTEST_SKIP() << "/dev/shm is no mount of its own here";
    }
    // Lends its unique name, so that the file planted in /dev/shm clashes with no other.
    TempDirectory name;
    const fs::path planted = fs::path("/dev/shm") / name.Path().filename();
    WriteBytes(planted, 8 * kMegabyte);
    const DiskUsage usage = MeasureDisk({"/dev"}, kPlenty);
    // Removed by hand, since /dev/shm lies outside the temporary folder.
    fs::remove(planted);
    // Shows that /dev itself was walked, so the small byte count is not just an empty result.
    EXPECT_GT(usage.entries, 0U);
    EXPECT_LT(usage.bytes, 8 * kMegabyte);
}

TEST(DiskUsage, StopsAtTheDepthBound) {
    struct Case {
        int levels;
        bool tooDeep;
    };
    // The deepest folder allowed may still hold a file: kMaxDiskDepth folders and the file inside
    // give kMaxDiskDepth + 1 entries without tooDeep.
    for (const Case& c : std::vector<Case>{{kMaxDiskDepth, false}, {kMaxDiskDepth + 1, true}, {60, true}}) {
        SCOPED_TRACE(std::to_string(c.levels) + " levels");
        TempDirectory directory;
        TestSupport::WriteFile(Nest(directory.Path(), c.levels) / "file", "x");
        const DiskUsage usage = MeasureDisk({directory.Path().string()}, kPlenty);
        EXPECT_EQ(usage.tooDeep, c.tooDeep);
        if (!c.tooDeep) {
            EXPECT_EQ(usage.entries, static_cast<std::uint64_t>(c.levels) + 1);
        }
    }
}

TEST(DiskUsage, StopsOnceThereAreMoreEntriesThanAllowed) {
    TempDirectory directory;
    const fs::path first = directory.Path() / "first";
    const fs::path second = directory.Path() / "second";
    fs::create_directories(first / "inner");
    fs::create_directories(second);
    for (int index = 0; index < 20; ++index) {
        TestSupport::WriteFile(first / "inner" / std::to_string(index), "x");
        TestSupport::WriteFile(second / std::to_string(index), "x");
    }
    struct Case {
        std::uint64_t maxEntries;
        std::uint64_t entries;
    };
    // 21 entries in the first folder, 20 in the second.
    for (const Case& c : std::vector<Case>{{41, 41}, {40, 41}, {25, 26}, {5, 6}, {0, 1}}) {
        SCOPED_TRACE("at most " + std::to_string(c.maxEntries));
        const DiskUsage usage = MeasureDisk({first.string(), second.string()}, c.maxEntries);
        // Counting stops one past the limit, which is enough to tell that it was crossed. The
        // limit spans both folders: with 25, the first gives 21 and the second 5 more before the
        // stop at 26, while 41 lets all 41 through.
        EXPECT_EQ(usage.entries, c.entries);
    }
}

}  // namespace
}  // namespace Arena
