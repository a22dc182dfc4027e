// Finding and trying the sandbox, and the sentence that says why it cannot be made.

#include "Sandbox/SandboxProbe.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Sandbox/PathSetting.h"
#include "TestSupport/FileText.h"
#include "Support/TempDirectory.h"

namespace Arena {
namespace {

namespace fs = std::filesystem;
using SandboxTest::PathSetting;

// Both refusals are compared with the shared constant, so a change to the advice's wording needs
// no change here.
bool EndsWithAdvice(const std::string& error) {
    return error.ends_with(kWithoutSandboxAdvice);
}

TEST(SandboxProbe, RefusesWithoutBubblewrap) {
    TempDirectory empty;
    // PATH now names a single empty folder, so the search for bwrap comes up empty even on a
    // machine that has it installed.
    PathSetting path(empty.Path().string());
    std::string error;
    EXPECT_FALSE(PrepareSandbox(empty.Path() / "arena", error));
    EXPECT_NE(error.find("bubblewrap, which is not installed: install the package bubblewrap"), std::string::npos)
        << error;
    EXPECT_TRUE(EndsWithAdvice(error)) << error;
}

// A bubblewrap that cannot make namespaces, as on a kernel that forbids them.
TEST(SandboxProbe, RefusesWithWhatBubblewrapSaidWhenItCannotMakeASandbox) {
    struct Case {
        const char* what;
        std::string script;
        std::string says;
    };
    // The second case pins down that the number is the raw wait status and not the exit code: exit
    // 1 is reported as 1 << 8 = 256.
    const std::vector<Case> cases = {
        {"it explains", "#!/bin/sh\necho 'bwrap: No permissions to create new namespace' >&2\nexit 1\n",
         "(bwrap: No permissions to create new namespace)"},
        {"it says nothing", "#!/bin/sh\nexit 1\n", "(it failed with status 256)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDirectory tools;
        // The script is all there is on PATH; it names /bin/sh in full and uses just shell
        // builtins, so it still runs.
        TestSupport::WriteExecutable(tools.Path() / "bwrap", c.script);
        PathSetting path(tools.Path().string());
        std::string error;
        EXPECT_FALSE(PrepareSandbox(tools.Path() / "arena", error));
        EXPECT_NE(error.find("bubblewrap cannot make a sandbox here " + c.says + ": the kernel must allow"),
                  std::string::npos)
            << error;
        EXPECT_TRUE(EndsWithAdvice(error)) << error;
    }
}

TEST(SandboxProbe, PrefersTheWardenBesideTheArena) {
    TempDirectory arena;
    const fs::path warden = arena.Path() / "arena-warden";
    TestSupport::WriteExecutable(warden, "#!/bin/sh\n");
    std::string error;
    // No file named arena exists in the folder: the path serves to find its neighbours. PATH is
    // untouched here, so a working bubblewrap must be installed.
    const std::optional<SandboxSettings> settings = PrepareSandbox(arena.Path() / "arena", error);
    ASSERT_TRUE(settings) << error;
    EXPECT_EQ(settings->warden, warden);
    EXPECT_EQ(settings->bwrap.filename(), "bwrap");
    // As root a separate user must be chosen for the bot; as anyone else the field must stay
    // empty.
    EXPECT_EQ(settings->user.has_value(), geteuid() == 0);
}

TEST(SandboxProbe, ReachableByFollowsTheBitsOfTheUsersClass) {
    TempDirectory directory;
    const fs::path folder = directory.Path() / "folder";
    fs::create_directory(folder);
    const fs::path file = folder / "program";
    TestSupport::WriteFile(file, "");
    // Adding 1 to an id is enough to fall out of its class, so no such account has to exist.
    const SandboxUser owner{getuid(), getgid(), "owner"};
    const SandboxUser group{getuid() + 1, getgid(), "group"};
    const SandboxUser other{getuid() + 1, getgid() + 1, "other"};
    struct Case {
        const char* what;
        mode_t folderMode;
        mode_t fileMode;
        SandboxUser user;
        bool reachable;
    };
    // One class decides, the first that matches, even where a later one would allow more. With
    // 0755 and 0011 the owner passes the folder by the 7 but meets a 0 on the file, so the answer
    // is false although group and others could run it.
    const std::vector<Case> cases = {
        {"open to all", 0755, 0755, other, true},
        {"the owner's bit", 0700, 0100, owner, true},
        {"the owner's bit, not the others'", 0755, 0011, owner, false},
        {"the group's bit", 0710, 0010, group, true},
        {"the group's bit, not the others'", 0755, 0101, group, false},
        {"the others' bit", 0701, 0001, other, true},
        {"a file no one may run", 0755, 0644, other, false},
        {"a private folder on the way", 0700, 0755, other, false},
        {"a folder its class cannot pass", 0701, 0755, group, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each folder mode in the table keeps the owner's 7, so the test itself can still reach
        // the file for the next chmod.
        ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
        ASSERT_EQ(chmod(file.c_str(), c.fileMode), 0);
        EXPECT_EQ(ReachableBy(file, c.user), c.reachable);
    }
    // The last case left 0701; opening the folder leaves the missing file as the one reason for a
    // false answer.
    chmod(folder.c_str(), 0755);
    EXPECT_FALSE(ReachableBy(folder / "missing", other));
}

}  // namespace
}  // namespace Arena
