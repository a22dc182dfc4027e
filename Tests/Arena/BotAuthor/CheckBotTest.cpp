// `arena check-bot` against real programs: a table of bots with one fault each
// must fail with that fault named, and the starter bots and tulip must pass.

#include <gtest/gtest.h>

#include <memory>

#include "Arena/ArenaProcess.h"

namespace {

using ArenaTest::ArenaProcess;

struct BrokenBot {
    const char* fault;                 ///< the name broken-bot.py is started under
    std::vector<std::string> verdict;  ///< what the verdict must say
};

/// Checks every bot of the table, side by side (each takes seconds, mostly
/// waiting), and expects each verdict to say its phrases and end in `status`.
void CheckEach(const std::vector<BrokenBot>& bots, const std::vector<std::string>& options, int status) {
    TempDirectory directory;
    std::vector<std::unique_ptr<ArenaProcess>> checks;
    for (const BrokenBot& bot : bots) {
        const std::filesystem::path program = directory.Path() / bot.fault;
        std::filesystem::create_symlink(BROKEN_BOT, program);
        const std::filesystem::path work = directory.Path() / (std::string(bot.fault) + "-check");
        std::filesystem::create_directories(work);
        std::vector<std::string> arguments = {"check-bot", "exec:" + program.string(), "--port", "0", "--out", "out"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        checks.push_back(std::make_unique<ArenaProcess>(arguments, work));
    }
    for (std::size_t index = 0; index < bots.size(); ++index) {
        SCOPED_TRACE(bots[index].fault);
        EXPECT_EQ(checks[index]->Wait(), status) << checks[index]->Stdout() << checks[index]->Stderr();
        const std::string verdict = checks[index]->Stdout();
        for (const std::string& phrase : bots[index].verdict) {
            EXPECT_NE(verdict.find(phrase), std::string::npos) << phrase << "\n" << verdict;
        }
        EXPECT_NE(verdict.find(status == 0 ? "\nPASS: " : "\nFAIL: "), std::string::npos) << verdict;
    }
}

TEST(CheckBot, NamesTheFaultOfEveryBrokenBot) {
    CheckEach(
        {
            {"never-names", {"joined: no, it connected, then never sent NAME within 5 s"}},
            {"lower-case",
             {"'up' is no command; expected UP, DOWN, LEFT, RIGHT, BOMB or SAY <text> (commands are upper case: "
              "'UP')"}},
            {"two-actions", {"a second answer 'DOWN' after 'UP'; one action per tick"}},
            {"never-answers", {"FAIL: it never answered a tick"}},
            {"every-other-tick", {"no answer while standing where a bomb's blast will reach"}},
            // Whether the kernel reports the crash as a close or a reset depends
            // on what was still unread, and a loaded machine decides whether it
            // comes before the round's first message or after.
            {"crashes-on-new-round",
             {"round 2, ", ": the bot exited with status 1 (", "), right after ENDOFROUND",
              "its first error line: crashed\n", "ends with:\n    crashed\n"}},
            {"raises-on-new-round",
             {"the bot exited with status 1 (", "its first error line: ValueError: no map to read"}},
            {"segfaults-on-new-round", {"the bot was killed by signal 11 ("}},
            {"split-reader",
             {"Round 3 (messages split across reads): answered 0 of 15 ticks",
              "it answered no tick whose message came in pieces"}},
            {"early-sender",
             {"actions before the first message or between rounds: 4",
              "before the first message: 'BOMB' answers no message; a match drops it",
              "after round 1: 'BOMB' answers no message", "protocol errors: none",
              "FAIL: it sent actions with no message to answer"}},
            {"late-answerer",
             {"late answers (after their tick had ended): ", "answered the message before, ",
              "3 answers in a row had come late: it does not keep up with ticks of 100 ms",
              "it fell behind: its answers came after their ticks had ended, tick after tick"}},
            {"stdout-speaker",
             {"joined: no", "it wrote protocol lines to standard output ('NAME broken'): they go to stdout.txt"}},
        },
        {}, 1);
}

// Faults that cost the bot nothing in a match are warnings: it passes, told.
TEST(CheckBot, WarnsOfWhatAMatchForgives) {
    // Ticks long enough that a loaded machine does not make the bot late.
    CheckEach(
        {
            {"stdout-flood", {"warnings: 1", "its standard output was cut: arena: output cut here at its limit of"}},
            {"ignores-end-of-file",
             {"warnings: 1", "it was still running 1 s after the arena closed the connection: a bot should exit"}},
        },
        {"--tick-ms", "300"}, 0);
}

TEST(CheckBot, PassesTheStarterBotsAndTulip) {
    const std::vector<std::vector<std::string>> bots = {
        {"exec:" STARTER_PYTHON, "--port", "0"},
        {"exec:" STARTER_C, "--port", "0"},
        {"exec:" STARTER_JAVASCRIPT, "--port", "0"},
        // tulip knows port 54321 only, so it gets a host of its own.
        {"tulip", "--host", "127.0.0.64"},
    };
    TempDirectory directory;
    std::vector<std::unique_ptr<ArenaProcess>> checks;
    for (std::size_t index = 0; index < bots.size(); ++index) {
        std::vector<std::string> arguments = {"check-bot"};
        arguments.insert(arguments.end(), bots[index].begin(), bots[index].end());
        // A loaded machine must not make a clean bot late: a tick ends as
        // soon as the bot answers, so the longer limit costs only its silences.
        arguments.insert(arguments.end(), {"--tick-ms", "300", "--out", "out"});
        const std::filesystem::path work = directory.Path() / std::to_string(index);
        std::filesystem::create_directories(work);
        checks.push_back(std::make_unique<ArenaProcess>(arguments, work,
                                                        std::vector<std::pair<std::string, std::string>>{
                                                            {"ARENA_TULIP", TULIP_PROGRAM}}));
    }
    for (std::size_t index = 0; index < bots.size(); ++index) {
        SCOPED_TRACE(bots[index].front());
        EXPECT_EQ(checks[index]->Wait(), 0) << checks[index]->Stdout() << checks[index]->Stderr();
        const std::string verdict = checks[index]->Stdout();
        for (const char* line : {"joined: yes", "protocol errors: none", "silent while in danger: none",
                                 "falling behind: none",
                                 "actions before the first message or between rounds: none",
                                 "died where it could have stayed alive: none", "PASS: "}) {
            EXPECT_NE(verdict.find(line), std::string::npos) << line << "\n" << verdict;
        }
        // tulip runs until it is stopped, as its README says; the starters exit on end-of-file.
        if (bots[index].front() != "tulip") {
            EXPECT_NE(verdict.find("warnings: none"), std::string::npos) << verdict;
        }
    }
}

TEST(CheckBot, RefusesWhatItCannotStart) {
    TempDirectory directory;
    struct Case {
        std::vector<std::string> arguments;
        const char* error;
    };
    const std::vector<Case> cases = {
        {{"check-bot", "simple"}, "expected tulip or exec:PATH, got 'simple'"},
        {{"check-bot", "foo"}, "arena check-bot: SPEC: expected tulip or exec:PATH, got 'foo'"},
        {{"check-bot", "exec:"}, "arena check-bot: SPEC: expected tulip or exec:PATH, got 'exec:'"},
        {{"check-bot", "exec:./missing"}, "cannot run './missing'"},
        {{"check-bot", "exec:./missing", "--port", "70000"}, "--port"},
        {{"check-bot"}, "spec is missing"},
        {{"check-bot", "exec:./missing", "--tick-ms", "0"}, "--tick-ms"},
    };
    for (const Case& test : cases) {
        ArenaProcess check(test.arguments, directory.Path());
        EXPECT_EQ(check.Wait(), 2);
        EXPECT_NE(check.Stderr().find(test.error), std::string::npos) << check.Stderr();
    }
}

}  // namespace
