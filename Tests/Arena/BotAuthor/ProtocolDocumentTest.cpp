// docs/protocol.md against the arena: its transcript is played line by line
// with a real match, and its table of limits against the limits in the code.

#include <gtest/gtest.h>

#include <sstream>

#include "Arena/ArenaProcess.h"
#include "Commands/MatchCommand.h"
#include "Record/ReplayWriter.h"
#include "Server/BotProcess.h"
#include "Server/BotProtocol.h"
#include "Server/Server.h"

namespace {

using ArenaTest::ArenaProcess;
using ArenaTest::ReadFile;
using ArenaTest::TestClient;

/// The lines of the first fenced block that opens with "```<info>".
std::vector<std::string> FencedBlock(const std::string& document, const std::string& info) {
    std::istringstream lines(document);
    std::vector<std::string> block;
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        // The whole line has to match, so a fence with anything after `info` does not open the
        // block.
        if (!inside && line == "```" + info) {
            inside = true;
        } else if (inside && line == "```") {
            return block;
        } else if (inside) {
            block.push_back(line);
        }
    }
    // Reached when no fence matched and also when the block was never closed, so a block cut off
    // by the end of the document counts as missing.
    return {};
}

/// The indented lines (four spaces) right after the line that ends with `after`.
std::string IndentedAfter(const std::string& document, const std::string& after) {
    std::istringstream lines(document);
    std::string text;
    bool found = false;
    for (std::string line; std::getline(lines, line);) {
        if (!found) {
            // The line that matches is not part of the text; collecting starts with the one after
            // it.
            found = line.ends_with(after);
        } else if (line.starts_with("    ")) {
            // Only four spaces are removed, so any deeper indentation stays in the text.
            text += line.substr(4) + "\n";
        } else if (!text.empty()) {
            // Lines without the indent are skipped until the first indented one, which lets a
            // blank line stand between the sentence and the block; after that, the first such line
            // ends it.
            break;
        }
    }
    return text;
}

// Plays the bot's side of the transcript over a socket and requires the arena's side byte for
// byte. The map comes from the document too, so the example and the game it describes cannot drift
// apart.
TEST(ProtocolDocument, TheTranscriptIsWhatTheArenaSaysAndDoes) {
    const std::string document = ReadFile(PROTOCOL_DOCUMENT);
    const std::vector<std::string> transcript = FencedBlock(document, "transcript");
    ASSERT_FALSE(transcript.empty()) << "no ```transcript block in the document";
    TempDirectory directory;
    const std::string map = IndentedAfter(document, "this 7x5 map (`--map-file`), between a bot");
    ASSERT_FALSE(map.empty());
    ArenaTest::WriteFile(directory.Path() / "tiny.map", map);
    // The comparison is exact, so the map, the seed, the rounds and the tick limit are all fixed
    // here; changing one of them means changing the transcript. Port 0 lets the system pick a free
    // port, which is then read from the arena's output.
    ArenaProcess arena({"--bot", "remote", "--bot", "idle", "--map-file", "tiny.map", "--rounds", "2", "--max-ticks",
                        "2", "--seed", "1", "--port", "0", "--out", "out", "--no-watch"},
                       directory.Path());
    const int port = arena.WaitForPort();
    ASSERT_GT(port, 0) << arena.Stderr();
    TestClient bot("127.0.0.1", port);

    // Consecutive arena lines are compared a whole message at a time, as the
    // client reads them; bot lines go out as they come.
    std::string expected;
    // Takes messages off the front of `expected` until it is empty. An ASSERT in a lambda leaves
    // only the lambda, so callers have to look at HasFatalFailure() before they go on.
    const auto compare = [&] {
        while (!expected.empty()) {
            const std::optional<std::string> received = bot.NextMessage();
            ASSERT_TRUE(received) << "the arena sent nothing more; the document expects:\n" << expected;
            // A message longer than what is left of `expected` fails here, because substr stops at
            // the end of the string; the erase below therefore removes exactly what was compared.
            ASSERT_EQ(*received, expected.substr(0, received->size()));
            expected.erase(0, received->size());
        }
    };
    for (const std::string& line : transcript) {
        // Both prefixes are seven characters long, the bot's being padded with spaces, so
        // substr(7) yields the bare protocol line for either.
        if (line.starts_with("arena> ")) {
            expected += line.substr(7) + "\n";
        } else if (line.starts_with("bot>   ")) {
            // Everything the arena says before this line must have arrived before the bot sends
            // it; otherwise the action could reach the arena ahead of the message it answers.
            compare();
            if (HasFatalFailure()) {
                return;
            }
            ASSERT_TRUE(bot.Send(line.substr(7) + "\n"));
        } else {
            FAIL() << "a transcript line is neither 'arena> ' nor 'bot>   ': " << line;
        }
    }
    // Arena lines after the last bot line have no bot line to trigger their comparison.
    compare();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(bot.WaitForClose()) << "the document says the arena closes the connection after the last round";
    EXPECT_EQ(arena.Wait(), 0) << arena.Stderr();
}

/// The first whole number in the value column of the limits table row `name`.
long long DocumentedLimit(const std::string& document, const std::string& name) {
    // The newline and the bars make the name match a whole first cell, so "chat" does not find the
    // row "chat lines per tick".
    const std::size_t row = document.find("\n| " + name + " | ");
    if (row == std::string::npos) {
        ADD_FAILURE() << "no row '" << name << "' in the limits table";
        return -1;
    }
    // The text searched for is six characters longer than the name, so this points at its last
    // space, which atoll skips. For "tick" the match is 10 characters long and the offset is 9.
    // Reading stops at the first character that is not a digit, so a unit may follow the number,
    // but a separator inside it would cut it short.
    const std::size_t value = row + name.size() + 5;
    return std::atoll(document.c_str() + value);
}

TEST(ProtocolDocument, TheLimitsTableHoldsTheLimitsOfTheCode) {
    const std::string document = ReadFile(PROTOCOL_DOCUMENT);
    const Arena::ServerLimits limits;
    struct Row {
        const char* name;
        long long value;
    };
    // Values are converted to the unit the table is written in: sizes divided by 1024 * 1024, the
    // CPU limit by 1000. These are integer divisions, so a limit that is not a whole multiple
    // would be compared rounded down.
    const std::vector<Row> rows = {
        {"line length", static_cast<long long>(limits.maxLineBytes)},
        {"input per tick", static_cast<long long>(limits.maxTickInputBytes)},
        {"unread output", static_cast<long long>(limits.maxPendingOutputBytes)},
        {"naming deadline", std::chrono::duration_cast<std::chrono::seconds>(limits.nameTimeout).count()},
        {"connections", static_cast<long long>(limits.maxClients)},
        {"chat", static_cast<long long>(Arena::kMaxChatLength)},
        {"chat lines per tick", static_cast<long long>(Arena::kMaxChatLinesPerTick)},
        {"chat bytes per tick", static_cast<long long>(Arena::kMaxChatBytesPerTick)},
        {"captured output", static_cast<long long>(Arena::BotLimits{}.maxLogBytes / (1024 * 1024))},
        {"file size", static_cast<long long>(Arena::BotLimits{}.maxFileBytes / (1024 * 1024))},
        {"processes", Arena::BotLimits{}.maxProcesses},
        {"memory", static_cast<long long>(Arena::BotLimits{}.maxMemoryBytes / (1024 * 1024))},
        {"disk", static_cast<long long>(Arena::BotLimits{}.maxDiskBytes / (1024 * 1024))},
        {"CPU", Arena::BotLimits{}.cpuMillicores / 1000},
        {"name", static_cast<long long>(Arena::kMaxNameLength)},
        {"tick", Arena::Options{}.tickMs},
    };
    for (const Row& row : rows) {
        // EXPECT rather than ASSERT, so one run reports every row that differs.
        EXPECT_EQ(DocumentedLimit(document, row.name), row.value) << row.name;
    }
}

}  // namespace
