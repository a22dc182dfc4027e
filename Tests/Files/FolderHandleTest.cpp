/*
 * Drives FolderHandle against real files in a temporary folder and checks that reading, writing,
 * making and removing stay inside the root even where a planted link leads out of it. The table
 * tests go the same way: a case's Plant puts something at a name, the handle is called on that
 * name, and the outcome is compared with what the case expects. Effects on disk are looked up
 * through plain paths and std::filesystem, independently of the handle. Failures of the disk
 * itself are staged through RunForked or RunOnSmallFileSystem, whose outcome must read "passed".
 */
#include "Files/FolderHandle.h"
#include "TestSupport/FileText.h"
#include "Support/TempDirectory.h"
#include "TestSupport/FolderAt.h"
#include "TestSupport/ForkedCheck.h"
#include "TestSupport/SmallFileSystem.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "Files/FileStream.h"

namespace {

namespace fs = std::filesystem;
using Arena::FolderHandle;
using TestSupport::ReadFile;
using TestSupport::WriteFile;
using WriteMode = FolderHandle::WriteMode;

/// A root folder the arena writes in and, outside it, a victim folder with one
/// file that links planted in the root point at: whatever the arena does, the
/// victim must stay as it was.
class FolderHandleTest : public ::testing::Test {
protected:
    // Root and victim must exist before the handle is opened and before a Plant links one to the
    // other. A failed ASSERT here makes GoogleTest skip the test body, so RootHandle() is not
    // reached with an empty m_root.
    void SetUp() override {
        fs::create_directory(Root());
        fs::create_directory(Victim());
        WriteFile(VictimFile(), "precious");
        std::string error;
        std::optional<FolderHandle> root = FolderHandle::OpenRoot(Root(), error);
        ASSERT_TRUE(root) << error;
        m_root.emplace(std::move(*root));
    }

    fs::path Base() const { return m_directory.Path(); }
    fs::path Root() const { return Base() / "out"; }
    fs::path Victim() const { return m_directory.Path() / "victim"; }
    fs::path VictimFile() const { return Victim() / "victim.txt"; }
    const FolderHandle& RootHandle() const { return *m_root; }

    // Checks both the content and the list of names, so a write through a link to the file shows
    // as well as a file created or removed through a link to the folder.
    void ExpectVictimUntouched() const {
        EXPECT_EQ(ReadFile(VictimFile()), "precious");
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(Victim())) {
            names.insert(entry.path().filename().string());
        }
        EXPECT_EQ(names, std::set<std::string>{"victim.txt"});
    }

    /// Expects `expected`, in which OUT stands for the root's path, within `error`.
    void ExpectError(const std::string& error, std::string expected) const {
        // Only the first OUT is replaced, and a text without one is searched for as it stands.
        // With the root at /tmp/x/out, "cannot create OUT/a" becomes "cannot create /tmp/x/out/a".
        if (const std::size_t at = expected.find("OUT"); at != std::string::npos) {
            expected.replace(at, 3, Root().string());
        }
        // A substring is enough, so a case may give just the part of the message that matters to
        // it.
        EXPECT_NE(error.find(expected), std::string::npos) << error;
    }

    // Takes the descriptor over and reads it to the end, so the caller must move it in and cannot
    // read from it afterwards.
    static std::string Content(Arena::FileDescriptor descriptor) {
        Arena::InputFile input(std::move(descriptor));
        return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
    }

private:
    // Declared before m_root so that it is destroyed after it: the handle is gone by the time the
    // folder it was opened on goes away.
    TempDirectory m_directory;
    std::optional<FolderHandle> m_root;
};

/// What a case plants below the root before the call.
using Plant = std::function<void(const fs::path& root, const fs::path& victim)>;

// Lets the loops call the plant of a case unconditionally; an empty std::function would throw when
// called.
const Plant kNothing = [](const fs::path&, const fs::path&) {};

// MakeFolder has to walk "a/b/c" one component at a time for these cases: the error names the
// component where the walk stopped, not the whole path asked for.
TEST_F(FolderHandleTest, MakesFoldersAndRefusesALinkOrAFileInPlaceOfAnyComponent) {
    struct Case {
        const char* what;
        Plant plant;
        std::string errorPart;  ///< empty: the folders are made
    };
    const std::vector<Case> cases = {
        {"nothing stands there yet", kNothing, ""},
        {"some of the folders exist", [](const fs::path& root, const fs::path&) { fs::create_directories(root / "a"); },
         ""},
        {"a link to a folder outside stands at the first component",
         [](const fs::path& root, const fs::path& victim) { fs::create_directory_symlink(victim, root / "a"); },
         "cannot create OUT/a: a symbolic link stands there"},
        {"a link stands at the last component",
         [](const fs::path& root, const fs::path& victim) {
             // Two real folders come first, so the walk gets through a and b and meets the link
             // only at c. A check of the first component alone would not pass this case.
             fs::create_directories(root / "a" / "b");
             fs::create_directory_symlink(victim, root / "a" / "b" / "c");
         },
         "OUT/a/b/c: a symbolic link stands there"},
        {"a file stands at a component",
         [](const fs::path& root, const fs::path&) {
             // The file stands in the middle, at b, with c still to be made below it. The message
             // must therefore end at OUT/a/b.
             fs::create_directory(root / "a");
             WriteFile(root / "a" / "b", "file");
         },
         "cannot create OUT/a/b: Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all takes away a link itself and not what it points at, so clearing up after a
        // link case leaves the victim alone. It also accepts that nothing is there.
        fs::remove_all(Root() / "a");
        c.plant(Root(), Victim());
        std::string error;
        const std::optional<FolderHandle> made = RootHandle().MakeFolder("a/b/c", error);
        if (c.errorPart.empty()) {
            ASSERT_TRUE(made) << error;
            EXPECT_EQ(made->Path(), Root() / "a" / "b" / "c");
            EXPECT_TRUE(fs::is_directory(Root() / "a" / "b" / "c"));
            // Writing through the returned handle and reading by path shows that the handle really
            // refers to the folder its Path() names.
            EXPECT_TRUE(made->WriteWhole("inside", "text", error)) << error;
            EXPECT_EQ(ReadFile(Root() / "a" / "b" / "c" / "inside"), "text");
        } else {
            EXPECT_FALSE(made);
            ExpectError(error, c.errorPart);
        }
        ExpectVictimUntouched();
    }
}

TEST_F(FolderHandleTest, OpensOnlyFoldersThatExistAndTheRootThroughALink) {
    std::string error;
    EXPECT_FALSE(RootHandle().OpenFolder("missing", error));
    ExpectError(error, "cannot open OUT/missing: No such file or directory");
    // A failed open must not leave a folder behind; making one is the job of MakeFolder.
    EXPECT_FALSE(fs::exists(Root() / "missing"));

    // The root the user names is the user's to reach as they like.
    fs::create_directory_symlink(Root(), Victim() / "to-out");
    // The last component of this path is a link, which MakeFolder would refuse below a root but
    // OpenRoot follows. The link adds a second name to the victim folder, so this test does not
    // call ExpectVictimUntouched.
    const std::optional<FolderHandle> root = FolderHandle::OpenRoot(Victim() / "to-out", error);
    ASSERT_TRUE(root) << error;
    ASSERT_TRUE(root->WriteWhole("through", "text", error)) << error;
    EXPECT_EQ(ReadFile(Root() / "through"), "text");

    // Neither "new" nor "new/root" exists yet, so MakeRoot has to make the missing parent too.
    const std::optional<FolderHandle> made = FolderHandle::MakeRoot(Base() / "new" / "root", error);
    ASSERT_TRUE(made) << error;
    EXPECT_TRUE(fs::is_directory(Base() / "new" / "root"));
    WriteFile(Base() / "file", "");
    // A file stands where the parent folder would have to be. Here the message carries the whole
    // path asked for, unlike that of MakeFolder, which names the component in the way.
    EXPECT_FALSE(FolderHandle::MakeRoot(Base() / "file" / "root", error));
    EXPECT_NE(error.find("cannot create " + (Base() / "file" / "root").string()), std::string::npos)
        << error;
}

// Puts the same name to OpenForReading and ReadWhole, which must agree on what they accept and on
// the wording of the refusal.
TEST_F(FolderHandleTest, ReadsOnlyARegularFile) {
    struct Case {
        const char* what;
        Plant plant;
        std::string errorPart;  ///< empty: "text" is read
    };
    const std::vector<Case> cases = {
        {"a file", [](const fs::path& root, const fs::path&) { WriteFile(root / "name", "text"); }, ""},
        {"nothing", kNothing, "No such file or directory"},
        {"a link to a file outside",
         [](const fs::path& root, const fs::path& victim) { fs::create_symlink(victim / "victim.txt", root / "name"); },
         "a symbolic link stands there"},
        {"a folder", [](const fs::path& root, const fs::path&) { fs::create_directory(root / "name"); },
         "not a regular file"},
        // A FIFO would block a plain open until someone writes to it.
        {"a FIFO", [](const fs::path& root, const fs::path&) { ASSERT_EQ(mkfifo((root / "name").c_str(), 0644), 0); },
         "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Root() / "name");
        c.plant(Root(), Victim());
        std::string error;
        Arena::FileDescriptor file = RootHandle().OpenForReading("name", error);
        std::string text;
        std::string wholeError;
        const bool whole = RootHandle().ReadWhole("name", text, wholeError);
        if (c.errorPart.empty()) {
            ASSERT_TRUE(file) << error;
            // Moving the descriptor away here does not disturb ReadWhole, which has already run
            // and was given only the name.
            EXPECT_EQ(Content(std::move(file)), "text");
            EXPECT_TRUE(whole) << wholeError;
            EXPECT_EQ(text, "text");
        } else {
            EXPECT_FALSE(file);
            ExpectError(error, "cannot read OUT/name: " + c.errorPart);
            EXPECT_FALSE(whole);
            // ReadWhole must pass on the very same message, with no prefix of its own.
            EXPECT_EQ(wholeError, error);
        }
    }
}

// Writing never reaches the victim: a replacing write puts a new file in the
// place of a link (symbolic or hard), an appending one refuses what it would
// write through.
TEST_F(FolderHandleTest, WritesAFileWithoutWritingThroughALink) {
    struct Case {
        const char* what;
        WriteMode mode;
        Plant plant;
        std::string errorPart;  ///< empty: the file holds `content` afterwards
        std::string content;
    };
    // The trailing space tells the modes apart: appending "new" gives "old new", while replacing
    // leaves just "new".
    const Plant oldFile = [](const fs::path& root, const fs::path&) { WriteFile(root / "name", "old "); };
    const Plant symbolicLink = [](const fs::path& root, const fs::path& victim) {
        fs::create_symlink(victim / "victim.txt", root / "name");
    };
    // A hard link is a regular file to every check of its type; only its link count, here 2, tells
    // that the victim shares the content.
    const Plant hardLink = [](const fs::path& root, const fs::path& victim) {
        fs::create_hard_link(victim / "victim.txt", root / "name");
    };
    // The file inside shows afterwards that a refused write has not emptied or replaced the
    // folder.
    const Plant folder = [](const fs::path& root, const fs::path&) {
        fs::create_directory(root / "name");
        WriteFile(root / "name" / "kept", "kept");
    };
    const Plant fifo = [](const fs::path& root, const fs::path&) {
        // An ASSERT returns only from the function it stands in, which must return void. On
        // failure it leaves this lambda, and the loop goes on with the case.
        ASSERT_EQ(mkfifo((root / "name").c_str(), 0644), 0);
    };
    const std::vector<Case> cases = {
        {"replace: a missing file", WriteMode::REPLACE, kNothing, "", "new"},
        {"replace: an old file", WriteMode::REPLACE, oldFile, "", "new"},
        {"replace: a symbolic link", WriteMode::REPLACE, symbolicLink, "", "new"},
        {"replace: a hard link", WriteMode::REPLACE, hardLink, "", "new"},
        {"replace: a FIFO", WriteMode::REPLACE, fifo, "", "new"},
        {"replace: a folder", WriteMode::REPLACE, folder, "Is a directory", ""},
        {"append: a missing file", WriteMode::APPEND, kNothing, "", "new"},
        {"append: an old file", WriteMode::APPEND, oldFile, "", "old new"},
        {"append: a symbolic link", WriteMode::APPEND, symbolicLink, "a symbolic link stands there", ""},
        {"append: a hard link", WriteMode::APPEND, hardLink, "the file has other names (hard links)", ""},
        {"append: a FIFO", WriteMode::APPEND, fifo, "not a regular file", ""},
        {"append: a folder", WriteMode::APPEND, folder, "Is a directory", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Root() / "name");
        c.plant(Root(), Victim());
        std::string error;
        Arena::OutputFile output(RootHandle().OpenForWriting("name", c.mode, error));
        if (c.errorPart.empty()) {
            ASSERT_TRUE(output.good()) << error;
            output << "new";
            EXPECT_TRUE(output.Close());
            // Reading the name back would give "new" through a surviving link as well, so the link
            // must be seen to be gone. A victim still reading "precious" is the other half of the
            // proof.
            EXPECT_FALSE(fs::is_symlink(Root() / "name"));
            EXPECT_EQ(ReadFile(Root() / "name"), c.content);
        } else {
            ExpectError(error, "cannot write OUT/name: " + c.errorPart);
        }
        if (fs::is_directory(Root() / "name")) {
            EXPECT_EQ(ReadFile(Root() / "name" / "kept"), "kept");
        }
        ExpectVictimUntouched();
    }
}

// WriteWhole fills a file beside the target, page.html.tmp, and the target changes only if
// everything succeeds. The cases put obstacles at both names and let the filler fail.
TEST_F(FolderHandleTest, WritesAFileWholeInPlaceOfWhatStoodThere) {
    struct Case {
        const char* what;
        Plant plant;
        bool fillGivesUp;
        std::string errorPart;  ///< empty: the file holds the new text afterwards
    };
    const std::vector<Case> cases = {
        {"an old file", [](const fs::path& root, const fs::path&) { WriteFile(root / "page.html", "old"); }, false, ""},
        {"a link in the file's place",
         [](const fs::path& root, const fs::path& victim) {
             fs::create_symlink(victim / "victim.txt", root / "page.html");
         },
         false, ""},
        {"a link in the place of the file beside",
         [](const fs::path& root, const fs::path& victim) {
             fs::create_symlink(victim / "victim.txt", root / "page.html.tmp");
         },
         false, ""},
        {"a folder in the file's place",
         [](const fs::path& root, const fs::path&) {
             fs::create_directory(root / "page.html");
             WriteFile(root / "page.html" / "kept", "kept");
         },
         false, "cannot write OUT/page.html: "},
        {"the filler gives up halfway",
         [](const fs::path& root, const fs::path&) { WriteFile(root / "page.html", "old"); }, true,
         "the replay broke"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only page.html is cleared. The check at the end of the round that nothing stands at
        // page.html.tmp covers the other name for the next case.
        fs::remove_all(Root() / "page.html");
        c.plant(Root(), Victim());
        // Used only when the write is expected to fail. For the filler that gives up it is "old";
        // for the folder it is empty, which skips the comparison below and leaves the check to the
        // "kept" file.
        const std::string before = fs::is_regular_file(Root() / "page.html") ? ReadFile(Root() / "page.html") : "";
        std::string error;
        const bool written = RootHandle().WriteWhole(
            "page.html",
            [&c](std::ostream& output, std::string& fillError) {
                // Written before giving up, so that a partly filled file exists at that moment and
                // must not take the place of page.html.
                output << "new text";
                if (c.fillGivesUp) {
                    fillError = "the replay broke";
                }
                return !c.fillGivesUp;
            },
            error);
        if (c.errorPart.empty()) {
            ASSERT_TRUE(written) << error;
            EXPECT_FALSE(fs::is_symlink(Root() / "page.html"));
            EXPECT_EQ(ReadFile(Root() / "page.html"), "new text");
        } else {
            EXPECT_FALSE(written);
            ExpectError(error, c.errorPart);
            // A caller asked for page.html and would not recognise the other name in a message.
            EXPECT_EQ(error.find(".tmp"), std::string::npos) << "the file beside is the arena's affair: " << error;
            if (!before.empty()) {
                EXPECT_EQ(ReadFile(Root() / "page.html"), before);
            }
        }
        if (fs::is_directory(Root() / "page.html")) {
            EXPECT_EQ(ReadFile(Root() / "page.html" / "kept"), "kept");
        }
        // symlink_status looks at the entry itself, so a leftover link would count even if its
        // target were missing.
        EXPECT_FALSE(fs::exists(fs::symlink_status(Root() / "page.html.tmp")));
        ExpectVictimUntouched();
    }
}

TEST_F(FolderHandleTest, AWholeFileThatCannotBeWrittenNamesTheFileAndTheSystemsReasonOnce) {
    WriteFile(Root() / "standings.json", "old");
    // A file-size limit fails the writes as a full disk does, on any file system.
    const std::string outcome = TestSupport::RunForked([this] {
        // By default SIGXFSZ ends the process that writes beyond the limit. Once it is ignored,
        // the write returns EFBIG instead, which is the error to be reported.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        for (const bool fillerGivesUp : {false, true}) {
            SCOPED_TRACE(fillerGivesUp ? "the filler gives up on its failed writes" : "the writes fail");
            std::string error;
            EXPECT_FALSE(RootHandle().WriteWhole(
                "standings.json",
                [fillerGivesUp](std::ostream& output, std::string& fillError) {
                    // 200,000 bytes are far beyond the limit of 4,096, so the write must fail part
                    // of the way through.
                    output << std::string(200'000, 'x');
                    // The flush pushes out what is still buffered, so that the filler itself sees
                    // the failure and gives up with its own message. In the other round it returns
                    // true and WriteWhole has to notice the failure.
                    if (fillerGivesUp && !output.flush()) {
                        fillError = "cannot write standings.json.tmp";
                        return false;
                    }
                    return true;
                },
                error));
            // The whole message is compared, and it is the same in both rounds: once the stream
            // has failed, the system's reason takes precedence over the filler's text. In the test
            // before, where the stream was fine, the filler's text is what gets through.
            EXPECT_EQ(error, "cannot write " + (Root() / "standings.json").string() + ": " + std::strerror(EFBIG));
            EXPECT_EQ(ReadFile(Root() / "standings.json"), "old");
            EXPECT_FALSE(fs::exists(Root() / "standings.json.tmp"));
        }
    });
    EXPECT_EQ(outcome, "passed");
}

TEST(FolderHandleSmallFileSystemTest, AWholeFileOnAFullOrReadOnlyDiskNamesTheFileAndTheCauseAndKeepsTheOld) {
    if (const std::string why = TestSupport::SmallFileSystemUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    for (const auto& [what, spoil, cause] : TestSupport::DiskFaults()) {
        SCOPED_TRACE(what);
        TempDirectory directory;
        const fs::path mount = directory.Path() / "rofs";
        fs::create_directory(mount);
        // Structured bindings cannot be captured by a lambda before C++20, hence the two captures
        // with an initialiser.
        const std::string outcome = TestSupport::RunOnSmallFileSystem(mount, 256, [&, spoil = spoil, cause = cause] {
            // The old file has to be written while the disk still takes writes, that is before
            // spoil runs.
            WriteFile(mount / "standings.json", "old");
            ASSERT_TRUE(spoil(mount));
            std::string error;
            EXPECT_FALSE(TestSupport::FolderAt(mount).WriteWhole("standings.json", std::string(20'000, 'x'), error));
            // The same form of message as under the file-size limit, with the cause that belongs
            // to the fault at hand.
            EXPECT_EQ(error, "cannot write " + (mount / "standings.json").string() + ": " + std::strerror(cause));
            EXPECT_EQ(ReadFile(mount / "standings.json"), "old");
            EXPECT_FALSE(fs::exists(mount / "standings.json.tmp"));
        });
        EXPECT_EQ(outcome, "passed");
    }
}

/// A tree as a bot may leave it: files, folders, links to the victim's
/// folder and file at several depths.
void PlantTree(const fs::path& at, const fs::path& victim) {
    // Makes `at` and its missing parents as well, so callers can name a place such as bots/1-bot
    // without making bots first.
    fs::create_directories(at / "deep" / "deeper");
    WriteFile(at / "file", "file");
    WriteFile(at / "deep" / "deeper" / "file", "file");
    fs::create_directory_symlink(victim, at / "to-victim");
    fs::create_directory_symlink(victim, at / "deep" / "deeper" / "to-victim");
    fs::create_symlink(victim / "victim.txt", at / "deep" / "victim.txt");
    // Shares its content with the victim's file. Removing this name is harmless, but emptying the
    // file before removing it would show in the victim.
    fs::create_hard_link(victim / "victim.txt", at / "deep" / "hard.txt");
}

TEST_F(FolderHandleTest, RemovesAnEntryOrAWholeTreeWithoutFollowingALink) {
    struct Case {
        const char* what;
        Plant plant;
    };
    const std::vector<Case> cases = {
        {"nothing", kNothing},
        {"a file", [](const fs::path& root, const fs::path&) { WriteFile(root / "name", "file"); }},
        {"a link to the victim's folder",
         [](const fs::path& root, const fs::path& victim) { fs::create_directory_symlink(victim, root / "name"); }},
        {"a tree with links inside", [](const fs::path& root, const fs::path& victim) { PlantTree(root / "name", victim); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No clearing is needed between the cases, because Remove must leave the name free for the
        // next one.
        c.plant(Root(), Victim());
        std::string error;
        // Removing a name where nothing stands counts as success, as the first case shows.
        EXPECT_TRUE(RootHandle().Remove("name", error)) << error;
        // Following the link would ask about the victim folder, which exists in any case; the
        // question is whether the entry itself is gone.
        EXPECT_FALSE(fs::exists(fs::symlink_status(Root() / "name")));
        ExpectVictimUntouched();
    }
}

TEST_F(FolderHandleTest, MakesAFreshEmptyFolderInPlaceOfWhateverStoodThere) {
    struct Case {
        const char* what;
        Plant plant;
    };
    const std::vector<Case> cases = {
        {"nothing", kNothing},
        {"a file", [](const fs::path& root, const fs::path&) {
             fs::create_directory(root / "bots");
             WriteFile(root / "bots" / "1-bot", "file");
         }},
        {"a link to the victim's folder",
         [](const fs::path& root, const fs::path& victim) {
             fs::create_directory(root / "bots");
             fs::create_directory_symlink(victim, root / "bots" / "1-bot");
         }},
        {"a folder a bot filled", [](const fs::path& root, const fs::path& victim) {
             // bots is not made first, since PlantTree makes the folders above the tree.
             PlantTree(root / "bots" / "1-bot", victim);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Root() / "bots");
        c.plant(Root(), Victim());
        std::string error;
        // In the first case bots is missing too, so FreshFolder must make the parent as well as
        // the folder asked for.
        const std::optional<FolderHandle> fresh = RootHandle().FreshFolder("bots/1-bot", error);
        ASSERT_TRUE(fresh) << error;
        // is_directory follows links and would accept one to the victim folder, so a link has to
        // be ruled out separately.
        EXPECT_FALSE(fs::is_symlink(Root() / "bots" / "1-bot"));
        EXPECT_TRUE(fs::is_directory(Root() / "bots" / "1-bot"));
        EXPECT_TRUE(fs::is_empty(Root() / "bots" / "1-bot"));
        // The handle must refer to the new folder and not to the one that was removed; otherwise
        // log.txt would not turn up at the path.
        EXPECT_TRUE(fresh->WriteWhole("log.txt", "log", error)) << error;
        EXPECT_EQ(ReadFile(Root() / "bots" / "1-bot" / "log.txt"), "log");
        ExpectVictimUntouched();
    }
}

TEST_F(FolderHandleTest, TellsWhetherAnythingStandsAtAName) {
    WriteFile(Root() / "file", "");
    // The target is never made. A check that follows links would report nothing here, yet the name
    // is taken, so Holds must answer for the link itself.
    fs::create_symlink(Base() / "nowhere", Root() / "dangling-link");
    fs::create_directory(Root() / "folder");
    EXPECT_TRUE(RootHandle().Holds("file"));
    EXPECT_TRUE(RootHandle().Holds("dangling-link"));
    EXPECT_TRUE(RootHandle().Holds("folder"));
    EXPECT_FALSE(RootHandle().Holds("missing"));
}

}  // namespace
