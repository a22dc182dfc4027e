// Starting a bot's program: what it starts with, and why it could not start.

#include "Sandbox/BotLaunch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "Sandbox/PathSetting.h"
#include "TestSupport/FileText.h"
#include "Support/TempDirectory.h"

namespace Arena {
namespace {

/// The exit status of `pid`, once it ended.
int WaitFor(pid_t pid) {
    int status = -1;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

TEST(BotLaunch, ReportsTheErrnoOfAnExecThatFailed) {
    // Folders anyone may search: one the user cannot enter would turn a
    // name found nowhere into EACCES.
    SandboxTest::PathSetting path("/usr/bin:/bin");
    TempDirectory directory;
    const std::string noProgram = TestSupport::WriteExecutable(directory.Path() / "no-interpreter",
                                                               "#!/no/such/interpreter\n")
                                      .string();
    struct Case {
        const char* what;
        std::vector<std::string> command;
        int error;
    };
    const std::vector<Case> cases = {
        {"a missing program", {"/no/such/bot"}, ENOENT},
        {"a name on no PATH folder", {"no-such-bot-anywhere"}, ENOENT},
        {"a file that is no program", {"/dev/null"}, EACCES},
        {"a folder", {"/usr"}, EACCES},
        {"a script whose interpreter is missing", {noProgram}, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int error = 0;
        EXPECT_EQ(LaunchBot(c.command, 8, error), -1);
        EXPECT_EQ(error, c.error) << std::strerror(error);
        // The child that failed is left to be reaped.
        const pid_t ended = wait(nullptr);
        EXPECT_GT(ended, 0);
    }
}

TEST(BotLaunch, StartsTheBotWithItsLimitsAndNoSignalsTakenAway) {
    TempDirectory directory;
    const std::string report = (directory.Path() / "report.txt").string();
    // Ignored and blocked here; the bot must get neither.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGUSR1, &ignore, &before), 0);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    sigset_t mask;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &mask), 0);
    int error = -1;
    // The bot itself reports, forking nothing: a user of many processes
    // could not fork once at this limit.
    const pid_t bot = LaunchBot({"sh", "-c",
                                 "exec grep -E 'Max (processes|core)|Sig(Ign|Blk)' /proc/self/limits "
                                 "/proc/self/status > " +
                                     report},
                                17, error);
    sigaction(SIGUSR1, &before, nullptr);
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    ASSERT_GT(bot, 0) << std::strerror(error);
    EXPECT_EQ(error, 0);
    const int status = WaitFor(bot);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string text = TestSupport::ReadFile(report);
    // Soft and hard alike.
    EXPECT_THAT(text, ::testing::ContainsRegex("Max processes +17 +17 "));
    EXPECT_THAT(text, ::testing::ContainsRegex("Max core file size +0 +0 "));
    EXPECT_NE(text.find("SigIgn:\t0000000000000000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("SigBlk:\t0000000000000000\n"), std::string::npos) << text;
}

TEST(BotLaunch, TheBotInheritsOpenDescriptorsButNotCloseOnExecOnes) {
    int kept[2];
    int closed[2];
    ASSERT_EQ(pipe(kept), 0);
    ASSERT_EQ(pipe2(closed, O_CLOEXEC), 0);
    const std::string script = "echo kept >&" + std::to_string(kept[1]) + " && { echo leaked >&" +
                               std::to_string(closed[1]) + "; } 2>/dev/null; exit 0";
    int error = -1;
    const pid_t bot = LaunchBot({"/bin/bash", "-c", script}, 8, error);
    close(kept[1]);
    close(closed[1]);
    ASSERT_GT(bot, 0) << std::strerror(error);
    WaitFor(bot);
    char buffer[16] = {};
    EXPECT_EQ(read(kept[0], buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "kept\n");
    EXPECT_EQ(read(closed[0], buffer, sizeof buffer), 0) << "the close-on-exec end never reached the bot";
    close(kept[0]);
    close(closed[0]);
}

}  // namespace
}  // namespace Arena
