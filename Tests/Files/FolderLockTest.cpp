#include "Files/FolderLock.h"
#include "TestSupport/FileText.h"
#include "TestSupport/FolderAt.h"
#include "Support/TempDirectory.h"

#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using Arena::FolderHandle;
using Arena::FolderLock;

/// Another process that holds what `take` takes in it until it is released
/// or killed: the lock under test, or a bare flock.
class Holder {
public:
    /// Forks; the child runs `take`, says whether it held, then waits to be
    /// killed, or released, when it runs `letGo` and exits.
    explicit Holder(const std::function<bool()>& take, const std::function<void()>& letGo = [] {}) {
        int ready[2];
        int release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) {
            throw std::runtime_error("pipe failed");
        }
        m_pid = fork();
        if (m_pid == 0) {
            close(ready[0]);
            close(release[1]);
            const char held = take() ? 'y' : 'n';
            static_cast<void>(write(ready[1], &held, 1));
            char ignored = 0;
            static_cast<void>(read(release[0], &ignored, 1));
            letGo();
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        m_release = release[1];
        char held = 'n';
        m_held = read(ready[0], &held, 1) == 1 && held == 'y';
        close(ready[0]);
    }
    ~Holder() { Kill(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    bool Held() const { return m_held; }
    pid_t Pid() const { return m_pid; }

    /// Lets the child let go and end.
    void Release() {
        close(std::exchange(m_release, -1));
        Reap();
    }
    /// Ends the child with SIGKILL: nothing of it runs any more.
    void Kill() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
        }
        Reap();
    }

private:
    void Reap() {
        if (m_pid > 0) {
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (m_release >= 0) {
            close(std::exchange(m_release, -1));
        }
    }

    pid_t m_pid = -1;
    int m_release = -1;
    bool m_held = false;
};

class FolderLockTest : public ::testing::Test {
protected:
    fs::path Out() const { return m_directory.Path(); }
    FolderHandle Folder() const { return TestSupport::FolderAt(Out()); }

    /// A child that holds the folder's lock through FolderLock.
    Holder LockInChild() const {
        // The child's own copy of this object holds the lock.
        static std::optional<FolderLock> held;
        return Holder(
            [this] {
                std::string error;
                held = FolderLock::Take(Folder(), error);
                return held.has_value();
            },
            [] { held.reset(); });
    }

private:
    TempDirectory m_directory;
};

TEST_F(FolderLockTest, ASecondProcessIsRefusedWithTheHoldersPidAndCommandLine) {
    Holder holder = LockInChild();
    ASSERT_TRUE(holder.Held());
    std::string error;
    EXPECT_FALSE(FolderLock::Take(Folder(), error));
    const std::string commandLine = TestSupport::ReadFile("/proc/self/cmdline");
    const std::string expected = Out().string() + " is in use by arena process " + std::to_string(holder.Pid()) +
                                 " (" + commandLine.substr(0, commandLine.find('\0'));
    EXPECT_NE(error.find(expected), std::string::npos) << error;
    EXPECT_NE(error.find("; wait for it to end or stop it"), std::string::npos) << error;
    EXPECT_EQ(error.find(" on host "), std::string::npos) << "the holder runs on this host: " << error;
}

TEST_F(FolderLockTest, TheLockIsFreeOnceItsHolderEndsWhicheverWay) {
    const struct {
        const char* how;
        std::function<void(Holder&)> end;
        bool linesLeft;
    } cases[] = {
        {"released by its destructor", [](Holder& holder) { holder.Release(); }, false},
        {"killed by SIGKILL", [](Holder& holder) { holder.Kill(); }, true},
    };
    for (const auto& [how, end, linesLeft] : cases) {
        SCOPED_TRACE(how);
        Holder holder = LockInChild();
        ASSERT_TRUE(holder.Held());
        const pid_t pid = holder.Pid();
        end(holder);
        EXPECT_EQ(TestSupport::ReadFile(Out() / FolderLock::kFileName).rfind("pid " + std::to_string(pid) + "\n", 0) == 0,
                  linesLeft);
        std::string error;
        const std::optional<FolderLock> lock = FolderLock::Take(Folder(), error);
        ASSERT_TRUE(lock) << error;
        // The dead holder's lines are replaced, not added to.
        EXPECT_EQ(TestSupport::ReadFile(Out() / FolderLock::kFileName).rfind("pid " + std::to_string(getpid()) + "\n", 0),
                  0u);
    }
}

TEST_F(FolderLockTest, AHolderThatHasNotNamedItselfYetIsStillRefused) {
    // Between its flock and its lines a holder is nameless: the file is empty.
    Holder holder([this] {
        const int descriptor = open((Out() / FolderLock::kFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        return descriptor >= 0 && flock(descriptor, LOCK_EX) == 0;
    });
    ASSERT_TRUE(holder.Held());
    std::string error;
    EXPECT_FALSE(FolderLock::Take(Folder(), error));
    EXPECT_EQ(error, Out().string() + " is in use by another arena process; wait for it to end or stop it");
}

TEST_F(FolderLockTest, HeldUntilTheLastOwnerOfAMovedLockGoes) {
    std::string error;
    std::optional<FolderLock> first = FolderLock::Take(Folder(), error);
    ASSERT_TRUE(first) << error;
    {
        // A second open file of the same process is refused as another process is.
        std::string refused;
        EXPECT_FALSE(FolderLock::Take(Folder(), refused));
        EXPECT_NE(refused.find("is in use by arena process " + std::to_string(getpid())), std::string::npos)
            << refused;
    }
    FolderLock moved = std::move(*first);
    first.reset();
    EXPECT_FALSE(FolderLock::Take(Folder(), error)) << "the moved-from lock let go";
    {
        FolderLock gone = std::move(moved);
    }
    EXPECT_TRUE(FolderLock::Take(Folder(), error)) << error;
    EXPECT_EQ(TestSupport::ReadFile(Out() / FolderLock::kFileName), "") << "a released lock names no holder";
}

TEST_F(FolderLockTest, AProgramTheHolderStartsDoesNotKeepTheLockAfterIt) {
    // A bot that outlives its arena must not keep the folder from the next one.
    std::string error;
    std::optional<FolderLock> lock = FolderLock::Take(Folder(), error);
    ASSERT_TRUE(lock) << error;
    // Until its exec the child holds a copy of every descriptor; the exec
    // closes the close-on-exec ones, this pipe's end among them.
    int started[2];
    ASSERT_EQ(pipe2(started, O_CLOEXEC), 0);
    const pid_t program = fork();
    if (program == 0) {
        execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(program, 0);
    close(started[1]);
    char ignored = 0;
    EXPECT_EQ(read(started[0], &ignored, 1), 0) << "the program is running";
    close(started[0]);
    lock.reset();
    EXPECT_TRUE(FolderLock::Take(Folder(), error)) << error;
    kill(program, SIGKILL);
    waitpid(program, nullptr, 0);
}

TEST_F(FolderLockTest, ALinkInThePlaceOfTheLockFileIsRefusedAndNotFollowed) {
    TempDirectory elsewhere;
    const fs::path victim = elsewhere.Path() / "victim";
    TestSupport::WriteFile(victim, "precious");
    fs::create_symlink(victim, Out() / FolderLock::kFileName);
    std::string error;
    EXPECT_FALSE(FolderLock::Take(Folder(), error));
    EXPECT_NE(error.find("cannot write " + (Out() / FolderLock::kFileName).string() + ": a symbolic link"),
              std::string::npos)
        << error;
    EXPECT_EQ(TestSupport::ReadFile(victim), "precious");
}

}  // namespace
