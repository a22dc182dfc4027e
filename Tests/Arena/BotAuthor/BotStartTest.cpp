// A bot that cannot start is an error that says why and what to do, in a
// match and in a tournament, before anything is played: real files with
// each of the mistakes a bot author makes with a path.

#include <gtest/gtest.h>

#include "Arena/ArenaProcess.h"

namespace {

using ArenaTest::ArenaProcess;

// Fills a temporary directory with bot programs that each have a different mistake, starts the
// real arena inside it with one of them as the first bot, and checks the exit status and the
// message. The tests are split by when the mistake shows. What can be told from the path, the file
// or its #! line ends in status 2, and a script that fails only when it is executed ends in status
// 1. The specs are relative and resolve because ArenaProcess changes into the directory before it
// starts the arena.
class BotStart : public testing::Test {
protected:
    void SetUp() override {
        const std::filesystem::path folder = m_directory.Path();
        TestSupport::WriteExecutable(folder / "noshebang.js", "console.log('hello')\n");
        // Written without the execute bit, which is its only mistake: the #! line is well formed.
        TestSupport::WriteFile(folder / "notexecutable.py", "#!/usr/bin/env python3\n");
        TestSupport::WriteExecutable(folder / "badinterpreter.js", "#!/usr/bin/no-such-node\n");
        // Here env itself is named correctly and its argument is what cannot be found, so the
        // check has to look past the first word of the #! line.
        TestSupport::WriteExecutable(folder / "missingenv.js", "#!/usr/bin/env no-such-node\n");
        // An interpreter that is itself a script without a #! line: only
        // starting it shows that the system cannot run it.
        TestSupport::WriteExecutable(folder / "interpreter", "echo not a program\n");
        TestSupport::WriteExecutable(folder / "viascript.js", "#!" + (folder / "interpreter").string() + "\n");
    }

    TempDirectory m_directory;
};

TEST_F(BotStart, EveryPathMistakeIsNamedWithItsFix) {
    struct Case {
        const char* spec;
        const char* error;
    };
    // The first spec has no slash, so it is looked up on PATH and fails although the file is in
    // the working directory; with ./ the same file gets as far as its missing #! line.
    const std::vector<Case> cases = {
        {"exec:noshebang.js", "cannot run 'noshebang.js': no program 'noshebang.js' on PATH; did you mean "
                              "exec:./noshebang.js?"},
        {"exec:./missing.js", "cannot run './missing.js': no such file"},
        {"exec:./notexecutable.py", "it is not executable: chmod +x ./notexecutable.py"},
        {"exec:./noshebang.js", "it has no #! line, so the system does not know what runs it: add one as its first "
                                "line, such as #!/usr/bin/env node"},
        {"exec:./badinterpreter.js", "its #! line names /usr/bin/no-such-node, which is not a program here"},
        {"exec:./missingenv.js", "its #! line runs 'no-such-node', which is not on PATH"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.spec);
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"--bot", test.spec, "--bot", "idle", "--port", "0", "--out", "match"},
              std::vector<std::string>{"tournament", "--bot", test.spec, "--bot", "idle", "--out", "tournament"}}) {
            // Each run truncates the output files in this directory, so Stderr() holds the words
            // of this run only.
            ArenaProcess arena(command, m_directory.Path());
            EXPECT_EQ(arena.Wait(), 2) << arena.Stdout();
            EXPECT_NE(arena.Stderr().find(test.error), std::string::npos) << arena.Stderr();
        }
        EXPECT_FALSE(std::filesystem::exists(m_directory.Path() / "tournament"));
    }
}

TEST_F(BotStart, ABotThatFailsToStartStopsTheMatchAndTheTournamentBeforeTheyPlay) {
    ArenaProcess match({"--bot", "exec:./viascript.js", "--bot", "idle", "--port", "0", "--out", "match", "--no-watch"},
                       m_directory.Path());
    EXPECT_EQ(match.Wait(), 1);
    // The match gives the reason on standard output, while the tournament below gives it on
    // standard error.
    EXPECT_NE(match.Stdout().find("cannot start ./viascript.js: Exec format error"), std::string::npos)
        << match.Stdout();
    EXPECT_NE(match.Stderr().find("the match was not played"), std::string::npos) << match.Stderr();
    EXPECT_EQ(match.Stdout().find("won after 0 ticks"), std::string::npos) << match.Stdout();

    ArenaProcess tournament({"tournament", "--bot", "exec:./viascript.js", "--bot", "idle", "--encounters", "2",
                             "--out", "tournament"},
                            m_directory.Path());
    EXPECT_EQ(tournament.Wait(), 1);
    EXPECT_NE(tournament.Stderr().find("exec:./viascript.js: cannot start ./viascript.js: Exec format error; no "
                                       "encounter was played"),
              std::string::npos)
        << tournament.Stderr();
    // Only the record of rounds must be absent here; the test above rules out the whole output
    // directory.
    EXPECT_FALSE(std::filesystem::exists(m_directory.Path() / "tournament" / "rounds.jsonl"));
}

}  // namespace
