// The bubblewrap command line that fences one bot in.

#include "Sandbox/SandboxCommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Sandbox/WardenOptions.h"
#include "Sandbox/PathSetting.h"
#include "TestSupport/FileText.h"
#include "Support/TempDirectory.h"

namespace Arena {
namespace {

namespace fs = std::filesystem;
using SandboxTest::PathSetting;
using Words = std::vector<std::string>;

// Builds bwrap command lines with SandboxCommand and inspects them as lists of words; nothing is
// run. Find locates words that stand side by side, so tests can check that an option has its
// values and that one mount comes before another, while BroughtBack gathers the paths bound back
// read-only. The first test also feeds the warden's part of the command to ParseWardenOptions, to
// show that both sides agree on the limits. The other two deal with paths under /tmp, which a
// fresh tmpfs hides from the bot.
constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);

/// Where `words` first stand together in `command`, or kAbsent.
std::size_t Find(const Words& command, const Words& words) {
    const auto found = std::search(command.begin(), command.end(), words.begin(), words.end());
    return found == command.end() ? kAbsent : static_cast<std::size_t>(found - command.begin());
}

/// Every path bound read-only with --ro-bind-try, from where it is.
std::vector<std::string> BroughtBack(const Words& command) {
    std::vector<std::string> sources;
    // An option needs a source and a target after it, so the last two words cannot start one.
    // Adding 2 on the left also keeps a short command from wrapping below zero.
    for (std::size_t index = 0; index + 2 < command.size(); ++index) {
        // A /dev/null source blanks a hidden file and brings nothing back.
        if (command[index] == "--ro-bind-try" && command[index + 1] != "/dev/null") {
            EXPECT_EQ(command[index + 1], command[index + 2]) << "brought back where it was";
            sources.push_back(command[index + 1]);
        }
    }
    return sources;
}

SandboxSettings Settings(const fs::path& warden) {
    SandboxSettings settings;
    settings.bwrap = "/usr/bin/bwrap";
    settings.warden = warden;
    return settings;
}

TEST(SandboxCommand, FencesTheBotInAndHandsTheWardenItsLimits) {
    // With no PATH folder under /tmp there is nothing to bring back, which the BroughtBack check
    // below relies on.
    PathSetting path("/usr/bin:/bin");
    SandboxSettings settings = Settings("/opt/arena/arena-warden");
    settings.hiddenFolders = {"/srv/arena/run/"};
    // The bot's own program is listed too, and SandboxCommand has to leave it out of the blanked
    // ones.
    settings.hiddenFiles = {"/srv/arena/bots/other.py", "/srv/arena/bots/mine.py"};
    BotLimits limits;
    // Five different values, so that two limits swapped on the way to the warden would show.
    limits.maxProcesses = 12;
    limits.maxMemoryBytes = 300'000'000;
    limits.maxDiskBytes = 5'000'000;
    limits.maxDiskFiles = 77;
    limits.cpuMillicores = 1500;
    const std::string work = "/srv/arena/run/match-1/bot-0";
    const SandboxedBot bot{"/srv/arena/bots/mine.py", {"--level", "3"}, work, "127.0.0.1", 54321};
    const Words command = SandboxCommand(settings, limits, bot);

    ASSERT_FALSE(command.empty());
    EXPECT_EQ(command[0], "/usr/bin/bwrap");
    for (const Words& words : std::vector<Words>{{"--unshare-all"}, {"--die-with-parent"}, {"--new-session"},
                                                 {"--ro-bind", "/", "/"}, {"--proc", "/proc"}, {"--dev", "/dev"},
                                                 {"--chdir", work}, {"--setenv", "HOME", work}}) {
        EXPECT_NE(Find(command, words), kAbsent) << words[0];
    }
    // The run's folder shows empty but for the bot's own, bound over it and
    // read-only around it.
    const std::size_t hidden = Find(command, {"--tmpfs", "/srv/arena/run/"});
    const std::size_t bound = Find(command, {"--bind", work, work});
    const std::size_t sealed = Find(command, {"--remount-ro", "/srv/arena/run/"});
    ASSERT_NE(hidden, kAbsent);
    ASSERT_NE(bound, kAbsent);
    ASSERT_NE(sealed, kAbsent);
    // bwrap carries out its mounts in the order given. A tmpfs after the bind would cover the
    // bot's folder, and a read-only remount before it would leave no way to make the folder's
    // mount point.
    EXPECT_LT(hidden, bound);
    EXPECT_LT(bound, sealed);
    // Other entrants' programs are blank; its own is not.
    EXPECT_NE(Find(command, {"--ro-bind-try", "/dev/null", "/srv/arena/bots/other.py"}), kAbsent);
    EXPECT_EQ(Find(command, {"--ro-bind-try", "/dev/null", "/srv/arena/bots/mine.py"}), kAbsent);
    // Room in /tmp for a byte past the disk limit, so the warden sees it crossed.
    EXPECT_NE(Find(command, {"--size", std::to_string(limits.maxDiskBytes + 4096), "--tmpfs", "/tmp"}), kAbsent);
    EXPECT_TRUE(BroughtBack(command).empty());

    // The warden reads back exactly what the keeper meant.
    const std::size_t warden = Find(command, {"--", "/opt/arena/arena-warden"});
    ASSERT_NE(warden, kAbsent);
    WardenOptions options;
    std::string error;
    // The warden's own arguments begin two words on, past the "--" and the warden's path.
    ASSERT_TRUE(ParseWardenOptions(Words(command.begin() + static_cast<std::ptrdiff_t>(warden) + 2, command.end()),
                                   options, error))
        << error;
    EXPECT_EQ(options.processes, 12);
    EXPECT_EQ(options.memoryBytes, 300'000'000U);
    EXPECT_EQ(options.diskBytes, 5'000'000U);
    EXPECT_EQ(options.diskFiles, 77U);
    EXPECT_EQ(options.cpuMillicores, 1500);
    EXPECT_EQ(options.measured, (Words{work, "/tmp", "/dev/shm"}));
    // The bot's arguments come through whole: --level is not taken for an option of the warden's.
    EXPECT_EQ(options.command, (Words{"/srv/arena/bots/mine.py", "--level", "3"}));
}

TEST(SandboxCommand, BringsBackWhatTheBotNeedsFromUnderTmp) {
    TempDirectory directory;
    const fs::path root = directory.Path();
    if (!root.string().starts_with("/tmp/")) {
        GTEST_SKIP() << "the temporary folder " << root << " is not under /tmp";
    }
    fs::create_directories(root / "venv" / "bin");
    fs::create_directories(root / "bots");
    fs::create_directories(root / "links");
    fs::create_directories(root / "tools" / "bin");
    TestSupport::WriteExecutable(root / "venv" / "bin" / "python", "#!/bin/sh\n");
    // The script's first line names an interpreter inside venv, so the bot cannot start unless
    // venv is visible as well.
    TestSupport::WriteExecutable(root / "bots" / "bot.py", "#!" + (root / "venv" / "bin" / "python").string() + "\n");
    fs::create_symlink(root / "bots" / "bot.py", root / "links" / "bot");
    // /tmpfoo/bin starts with the same letters as /tmp but lies outside it, so a bare prefix
    // comparison would bring back too much.
    PathSetting path((root / "tools" / "bin").string() + ":/usr/bin:/tmpfoo/bin");
    // This file is never created, yet it is expected in the command: --ro-bind-try lets bwrap pass
    // over a missing source.
    const fs::path warden = root / "build" / "arena-warden";
    const SandboxedBot bot{root / "links" / "bot", {}, "/srv/arena/bot", "127.0.0.1", 54321};
    const Words command = SandboxCommand(Settings(warden), BotLimits{}, bot);

    // The program is followed from the link to the script to the interpreter, and the folders
    // holding the link and the script are brought back. For a bin folder it is the folder above,
    // here venv and tools, which takes in whatever lies beside bin. The warden comes as a single
    // file.
    std::vector<std::string> expected = {warden.string(), (root / "links").string(), (root / "bots").string(),
                                         (root / "venv").string(), (root / "tools").string()};
    std::vector<std::string> brought = BroughtBack(command);
    // Sorted because the order among the bindings does not matter here; a path brought back twice
    // would still fail.
    std::sort(expected.begin(), expected.end());
    std::sort(brought.begin(), brought.end());
    EXPECT_EQ(brought, expected);
    // Over the fresh /tmp, not under it.
    const std::size_t fresh = Find(command, {"--tmpfs", "/tmp"});
    ASSERT_NE(fresh, kAbsent);
    EXPECT_LT(fresh, Find(command, {"--ro-bind-try", warden.string()}));
}

TEST(SandboxCommand, NeverBringsBackTmpItself) {
    // Both spellings of /tmp must be dropped. For /tmp/bin the folder above would be /tmp itself,
    // so bin alone is bound.
    PathSetting path("/tmp:/tmp/:/tmp/bin:/usr/bin");
    // The bot and the warden lie directly in /tmp, so the files themselves are bound and not the
    // folder around them.
    const SandboxedBot bot{"/tmp/lone-bot", {}, "/srv/arena/bot", "127.0.0.1", 54321};
    const Words command = SandboxCommand(Settings("/tmp/arena-warden"), BotLimits{}, bot);
    std::vector<std::string> brought = BroughtBack(command);
    std::sort(brought.begin(), brought.end());
    EXPECT_EQ(brought, (std::vector<std::string>{"/tmp/arena-warden", "/tmp/bin", "/tmp/lone-bot"}));
}

}  // namespace
}  // namespace Arena
