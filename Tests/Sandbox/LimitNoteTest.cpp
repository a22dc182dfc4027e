// The line a bot's author reads when the warden stopped the bot at a limit.

#include "Sandbox/LimitNote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Sandbox/DiskUsage.h"

namespace Arena {
namespace {

// Checks the text FormatLimitNote gives for a bot stopped over memory, disk bytes or number of
// files. The first test compares whole notes from a table, covering the number format, the joining
// of folder names and the wording for folders nested too deep. The second looks at rounding alone,
// searching the notes for figures that would make a measure over the limit look equal to it or
// smaller.
constexpr std::uint64_t kMegabyte = 1024 * 1024;

TEST(LimitNote, SaysWhatWasMeasuredAgainstWhichLimit) {
    struct Case {
        const char* what;
        WardenLimit limit;
        // Bytes for MEMORY and DISK_BYTES, a count for DISK_FILES; the same holds for `maximum`.
        std::uint64_t measured;
        std::uint64_t maximum;
        std::vector<std::string> folders;
        bool tooDeep;
        std::string note;
    };
    // Whole megabytes print bare, others with one decimal rounded up: 256 MB and a byte reads
    // 256.1, and 2 MB less a byte reads 2.0, the decimal showing it is not exact. kMegabyte / 10
    // is 104857, just under a tenth, so one byte more passes the tenth and 8.1 becomes 8.2. For
    // DISK_FILES the note gives the limit but not the measure, so 501 and 40 appear nowhere.
    const std::vector<Case> cases = {
        {"memory in whole megabytes", WardenLimit::MEMORY, 300 * kMegabyte, 256 * kMegabyte, {}, false,
         "[arena: the bot's processes used 300 MB of memory together, over the limit of 256 MB; they were stopped]\n"},
        {"a byte over the limit", WardenLimit::MEMORY, 256 * kMegabyte + 1, 256 * kMegabyte, {}, false,
         "[arena: the bot's processes used 256.1 MB of memory together, over the limit of 256 MB; they were "
         "stopped]\n"},
        {"an exact half", WardenLimit::MEMORY, 3 * kMegabyte / 2, kMegabyte, {}, false,
         "[arena: the bot's processes used 1.5 MB of memory together, over the limit of 1 MB; they were stopped]\n"},
        {"just below the next megabyte", WardenLimit::MEMORY, 2 * kMegabyte - 1, kMegabyte + 1, {}, false,
         "[arena: the bot's processes used 2.0 MB of memory together, over the limit of 1.1 MB; they were "
         "stopped]\n"},
        {"disk bytes in one folder", WardenLimit::DISK_BYTES, 9 * kMegabyte, 8 * kMegabyte, {"/srv/arena/bot"}, false,
         "[arena: the bot's files took 9 MB of disk in /srv/arena/bot, over the limit of 8 MB; its processes were "
         "stopped]\n"},
        {"disk bytes in three folders", WardenLimit::DISK_BYTES, 8 * kMegabyte + kMegabyte / 10 + 1, 8 * kMegabyte,
         {"/srv/arena/bot", "/tmp", "/dev/shm"}, false,
         "[arena: the bot's files took 8.2 MB of disk in /srv/arena/bot, /tmp and /dev/shm, over the limit of 8 MB; its "
         "processes were stopped]\n"},
        {"files in two folders", WardenLimit::DISK_FILES, 501, 500, {"/srv/arena/bot", "/tmp"}, false,
         "[arena: the bot had more than 500 files and folders in /srv/arena/bot and /tmp, over the limit; its processes "
         "were stopped]\n"},
        {"folders too deep", WardenLimit::DISK_FILES, 40, 500, {"/srv/arena/bot"}, true,
         "[arena: the bot's folders nest deeper than " + std::to_string(kMaxDiskDepth) +
             " levels in /srv/arena/bot, which counts as over the limit of 500 files and folders; its processes were "
             "stopped]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole note is compared, its closing newline included.
        EXPECT_EQ(FormatLimitNote(c.limit, c.measured, c.maximum, c.folders, c.tooDeep), c.note);
    }
}

// Rounded up in tenths, a measure over a whole-megabyte limit never reads as
// the limit itself, nor as less.
TEST(LimitNote, AMeasureOverTheLimitNeverReadsAsIt) {
    // From a single byte, through values just below and just above a tenth, to one byte short of a
    // megabyte, where rounding up gives 6.0.
    for (const std::uint64_t over : std::vector<std::uint64_t>{1, 1000, kMegabyte / 10, kMegabyte / 10 + 1, kMegabyte - 1}) {
        SCOPED_TRACE(over);
        const std::string note = FormatLimitNote(WardenLimit::MEMORY, 5 * kMegabyte + over, 5 * kMegabyte, {});
        EXPECT_EQ(note.find("used 5 MB"), std::string::npos) << note;
        EXPECT_EQ(note.find("used 5.0 MB"), std::string::npos) << note;
        EXPECT_EQ(note.find("used 4."), std::string::npos) << note;
    }
}

}  // namespace
}  // namespace Arena
