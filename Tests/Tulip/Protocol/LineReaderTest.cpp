/*
 * Checks that a line reader delivers the same lines however its input is cut into chunks. ReadAll
 * feeds a caller's reader chunk by chunk and collects what the callback receives, so a second call
 * on the same reader goes on from the tail the first one left. One shared text serves the tests on
 * cuts; the others use small inputs for pending tails, empty chunks and the length limit.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Protocol/LineReader.h"

namespace {

std::vector<std::string> ReadAll(LineReader& reader, const std::vector<std::string>& chunks) {
    std::vector<std::string> lines;
    for (const std::string& chunk : chunks) {
        reader.Feed(chunk, [&lines](std::string_view line) { lines.emplace_back(line); });
    }
    return lines;
}

const std::string kText = "HEIGHT 3\r\n\nMAP\n+.+\n...\n+#+\nENDMAP\n";
// Just the line feed ends a line: the carriage return stays on the first line and the blank line
// arrives as an empty string.
const std::vector<std::string> kLines = {"HEIGHT 3\r", "", "MAP", "+.+", "...", "+#+", "ENDMAP"};

TEST(LineReaderTest, DeliversEveryLineOnceWhereverOneCutFalls) {
    // Both ends are included, so one of the two chunks is empty at cut 0 and at the full size.
    for (std::size_t cut = 0; cut <= kText.size(); ++cut) {
        LineReader reader;
        EXPECT_EQ(ReadAll(reader, {kText.substr(0, cut), kText.substr(cut)}), kLines) << "cut at " << cut;
        EXPECT_FALSE(reader.HasPending());
    }
}

TEST(LineReaderTest, DeliversEveryLineOnceInRandomChunks) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<std::string> chunks;
        std::size_t start = 0;
        while (start < kText.size()) {
            const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 6)(random);
            chunks.push_back(kText.substr(start, length));
            start += length;
        }
        LineReader reader;
        EXPECT_EQ(ReadAll(reader, chunks), kLines) << "trial " << trial;
    }
}

TEST(LineReaderTest, KeepsAnUnfinishedTailUntilItsLineFeedArrives) {
    LineReader reader;
    EXPECT_EQ(ReadAll(reader, {"ab", "cd"}), std::vector<std::string>{});
    EXPECT_TRUE(reader.HasPending());
    EXPECT_EQ(ReadAll(reader, {"e\nf"}), std::vector<std::string>{"abcde"});
    reader.Clear();
    EXPECT_FALSE(reader.HasPending());
    EXPECT_EQ(ReadAll(reader, {"g\n"}), std::vector<std::string>{"g"});
}

TEST(LineReaderTest, AnEmptyChunkChangesNothing) {
    LineReader reader;
    EXPECT_EQ(ReadAll(reader, {"", "x", "", "\n", ""}), std::vector<std::string>{"x"});
}

TEST(LineReaderTest, ALineBeyondTheLimitIsCutAndItsRestDropped) {
    for (const std::vector<std::string>& chunks : std::vector<std::vector<std::string>>{
             {"abcdefgh\nxy\n"}, {"abc", "defgh\nxy\n"}, {"ab", "cd", "ef", "gh", "\nxy", "\n"}}) {
        LineReader reader(5);
        // With a limit of 5, "abcdefgh" becomes "abcde" and "fgh" is dropped, while the next line
        // starts afresh.
        EXPECT_EQ(ReadAll(reader, chunks), (std::vector<std::string>{"abcde", "xy"}));
    }
    LineReader reader(3);
    EXPECT_EQ(ReadAll(reader, {"abcdef"}), std::vector<std::string>{});
    EXPECT_TRUE(reader.HasPending());
    EXPECT_EQ(ReadAll(reader, {"\n"}), std::vector<std::string>{"abc"});
}

}  // namespace
