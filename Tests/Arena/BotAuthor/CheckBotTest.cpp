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

TEST(CheckBot, NamesTheFaultOfEveryBrokenBot) {
    const std::vector<BrokenBot> bots = {
        {"never-names", {"joined: no, it connected, then never sent NAME within 5 s"}},
        {"lower-case",
         {"'up' is no command; expected UP, DOWN, LEFT, RIGHT, BOMB or SAY <text> (commands are upper case: 'UP')"}},
        {"two-actions", {"a second action 'DOWN' after 'UP'; one action per tick"}},
        {"never-answers", {"FAIL: it never answered a tick"}},
        {"every-other-tick", {"no answer while standing where a bomb's blast will reach"}},
        // Whether the kernel reports the crash as a close or a reset depends
        // on what was still unread.
        {"crashes-on-new-round",
         {"round 2, tick 1: the connection closed (", "), right after ENDOFROUND", "ends with:\n    crashed\n"}},
    };
    TempDirectory directory;
    // The checks take seconds each, mostly waiting; they run side by side.
    std::vector<std::unique_ptr<ArenaProcess>> checks;
    for (const BrokenBot& bot : bots) {
        const std::filesystem::path program = directory.Path() / bot.fault;
        std::filesystem::create_symlink(BROKEN_BOT, program);
        const std::filesystem::path work = directory.Path() / (std::string(bot.fault) + "-check");
        std::filesystem::create_directories(work);
        checks.push_back(std::make_unique<ArenaProcess>(
            std::vector<std::string>{"check-bot", "exec:" + program.string(), "--port", "0", "--out", "out"}, work));
    }
    for (std::size_t index = 0; index < bots.size(); ++index) {
        SCOPED_TRACE(bots[index].fault);
        EXPECT_EQ(checks[index]->Wait(), 1) << checks[index]->Stdout() << checks[index]->Stderr();
        const std::string verdict = checks[index]->Stdout();
        for (const std::string& phrase : bots[index].verdict) {
            EXPECT_NE(verdict.find(phrase), std::string::npos) << phrase << "\n" << verdict;
        }
        EXPECT_NE(verdict.find("\nFAIL: "), std::string::npos) << verdict;
    }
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
                                 "died where it could have stayed alive: none", "PASS: "}) {
            EXPECT_NE(verdict.find(line), std::string::npos) << line << "\n" << verdict;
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
