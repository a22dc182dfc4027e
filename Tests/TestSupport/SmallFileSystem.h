#pragma once

// A small real file system for tests of full disks and read-only mounts: a
// tmpfs of a few kilobytes mounted in a private mount namespace of a forked
// child, so that nothing outside the child ever sees it and it goes with the
// child. As root the child only needs a mount namespace of its own; as
// another user it makes a user namespace first, where the kernel allows it.
//
//     if (const std::string why = TestSupport::SmallFileSystemUnavailable(); !why.empty()) {
//         GTEST_SKIP() << why;
//     }
//     EXPECT_EQ(TestSupport::RunOnSmallFileSystem(mountPoint, 64, [&] { ...EXPECT_...; }), "passed");
//
// For the real arena, RunCommandsOnSmallFileSystem runs command lines one
// after another on such a file system and returns each one's exit status
// and output, e.g. `arena tournament ... --out MOUNT/out`, then a resume.
// The file system and all on it are gone when it returns: to look at what a
// command left, run a last command that prints it (`cat MOUNT/out/rounds.jsonl`)
// or copies it out (`cp -a MOUNT/out KEEP`). To free space in the middle of
// a run, run one `sh -c 'arena ... & sleep 2; rm MOUNT/filler; wait'`.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Support/TempDirectory.h"
#include "TestSupport/ForkedCheck.h"

namespace TestSupport {

namespace SmallFileSystemDetail {

inline bool WriteAll(int descriptor, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t written = write(descriptor, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

inline std::string ReadAll(int descriptor) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

inline bool WriteProcFile(const char* path, const std::string& text) {
    const int descriptor = open(path, O_WRONLY | O_CLOEXEC);
    const bool written = descriptor >= 0 && WriteAll(descriptor, text);
    if (descriptor >= 0) {
        close(descriptor);
    }
    return written;
}

/// In the calling (forked, single-threaded) process: a mount namespace of
/// its own, with a tmpfs of `kilobytes` at `mountPoint`. Empty on success,
/// otherwise what failed.
inline std::string MountSmallFileSystem(const std::filesystem::path& mountPoint, std::size_t kilobytes) {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid == 0) {
        if (unshare(CLONE_NEWNS) != 0) {
            return std::string("unshare(CLONE_NEWNS) failed: ") + std::strerror(errno);
        }
    } else {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            return std::string("not root, and unshare(CLONE_NEWUSER | CLONE_NEWNS) failed: ") + std::strerror(errno);
        }
        if (!WriteProcFile("/proc/self/setgroups", "deny") ||
            !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            return std::string("cannot map the user into its namespace: ") + std::strerror(errno);
        }
    }
    // Private first: a mount that propagated back would outlive the child.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("cannot make the mounts private: ") + std::strerror(errno);
    }
    const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0755";
    if (mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        return "cannot mount a tmpfs at " + mountPoint.string() + ": " + std::strerror(errno);
    }
    return {};
}

}  // namespace SmallFileSystemDetail

/// Why this machine gives no small file system (neither root nor user
/// namespaces, or mounting a tmpfs refused); empty when it gives one.
inline std::string SmallFileSystemUnavailable() {
    static const std::string reason = [] {
        TempDirectory directory;
        int channel[2];
        if (pipe2(channel, O_CLOEXEC) != 0) {
            return std::string("cannot make a pipe");
        }
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            close(channel[0]);
            SmallFileSystemDetail::WriteAll(channel[1],
                                            SmallFileSystemDetail::MountSmallFileSystem(directory.Path(), 64));
            _exit(0);
        }
        close(channel[1]);
        std::string why = pid < 0 ? std::string("cannot fork") : SmallFileSystemDetail::ReadAll(channel[0]);
        close(channel[0]);
        if (pid > 0) {
            waitpid(pid, nullptr, 0);
        }
        return why.empty() ? why : "this machine gives no small tmpfs to a test: " + why;
    }();
    return reason;
}

/// Makes the tmpfs at `mountPoint` read-only, from inside RunOnSmallFileSystem's
/// checks; false (errno set) when the kernel refuses.
inline bool RemountReadOnly(const std::filesystem::path& mountPoint) {
    return mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
}

/// Fills the file system of `file` with it, a page at a time, until a write
/// fails; true when the file system said it was full (errno ENOSPC).
inline bool FillFileSystem(const std::filesystem::path& file) {
    const int descriptor = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        return false;
    }
    const std::string page(4096, 'x');
    while (SmallFileSystemDetail::WriteAll(descriptor, page)) {
    }
    const bool full = errno == ENOSPC;
    close(descriptor);
    return full;
}

/// A way a disk refuses writes, for tables of cases: `spoil` makes the tmpfs
/// at the mount point so, from inside RunOnSmallFileSystem's checks (false
/// when it could not), and writes then fail with errno `cause`.
struct DiskFault {
    const char* what;
    std::function<bool(const std::filesystem::path& mountPoint)> spoil;
    int cause;
};

/// A full disk (a file named "filler" takes the space left) and a read-only mount.
inline std::vector<DiskFault> DiskFaults() {
    return {
        {"a full disk", [](const std::filesystem::path& mountPoint) { return FillFileSystem(mountPoint / "filler"); },
         ENOSPC},
        {"a read-only mount", RemountReadOnly, EROFS},
    };
}

/// Runs `checks` as RunForked does, in a child that first mounts a tmpfs of
/// `kilobytes` at `mountPoint` (an existing, empty folder) where only it sees
/// it; "passed" when no assertion in `checks` failed. Call it only where
/// SmallFileSystemUnavailable() is empty.
inline std::string RunOnSmallFileSystem(const std::filesystem::path& mountPoint, std::size_t kilobytes,
                                        const std::function<void()>& checks) {
    return RunForked([&] {
        const std::string failed = SmallFileSystemDetail::MountSmallFileSystem(mountPoint, kilobytes);
        ASSERT_EQ(failed, "");
        checks();
    });
}

/// How one command line ended: its exit status (128 + the signal when one
/// ended it; 127 when it could not be started) and its standard output and
/// error, interleaved as written.
struct CommandRun {
    int status = -1;
    std::string output;
};

/// Runs `commands` one after another (each waited for; argv[0] a path, not
/// looked up in PATH) in `workingDirectory`, with the tmpfs of `kilobytes`
/// at `mountPoint` that they alone see, and standard input from /dev/null.
/// Returns one CommandRun per command started; a first entry with status -1
/// and the reason as output when the file system could not be made. The
/// commands die with the test. `workingDirectory` may be `mountPoint` itself.
inline std::vector<CommandRun> RunCommandsOnSmallFileSystem(const std::filesystem::path& mountPoint,
                                                            std::size_t kilobytes,
                                                            const std::vector<std::vector<std::string>>& commands,
                                                            const std::filesystem::path& workingDirectory) {
    using SmallFileSystemDetail::ReadAll;
    using SmallFileSystemDetail::WriteAll;
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0) {
        return {{-1, "cannot make a pipe"}};
    }
    std::fflush(nullptr);
    const pid_t holder = fork();
    if (holder == 0) {
        // The namespace's holder: reports "status length\noutput" per command.
        close(channel[0]);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const std::string failed = SmallFileSystemDetail::MountSmallFileSystem(mountPoint, kilobytes);
        if (!failed.empty()) {
            WriteAll(channel[1], "-1 " + std::to_string(failed.size()) + "\n" + failed);
            _exit(0);
        }
        for (const std::vector<std::string>& command : commands) {
            const int output = memfd_create("command-output", MFD_CLOEXEC);
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                const int input = open("/dev/null", O_RDONLY);
                if (output < 0 || input < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0 || dup2(output, 2) < 0 ||
                    chdir(workingDirectory.c_str()) != 0) {
                    _exit(127);
                }
                std::vector<char*> argv;
                for (const std::string& word : command) {
                    argv.push_back(const_cast<char*>(word.c_str()));
                }
                argv.push_back(nullptr);
                execv(argv[0], argv.data());
                _exit(127);
            }
            int status = 0;
            while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            const int code = pid < 0            ? 127
                             : WIFEXITED(status) ? WEXITSTATUS(status)
                                                 : 128 + WTERMSIG(status);
            std::string text;
            if (output >= 0) {
                lseek(output, 0, SEEK_SET);
                text = ReadAll(output);
                close(output);
            }
            WriteAll(channel[1], std::to_string(code) + " " + std::to_string(text.size()) + "\n" + text);
        }
        _exit(0);
    }
    close(channel[1]);
    const std::string report = holder < 0 ? std::string() : ReadAll(channel[0]);
    close(channel[0]);
    if (holder < 0) {
        return {{-1, "cannot fork"}};
    }
    waitpid(holder, nullptr, 0);
    std::vector<CommandRun> runs;
    for (std::size_t at = 0; at < report.size();) {
        const std::size_t feed = report.find('\n', at);
        CommandRun run;
        std::size_t length = 0;
        if (feed == std::string::npos || std::sscanf(report.c_str() + at, "%d %zu", &run.status, &length) != 2) {
            break;
        }
        run.output = report.substr(feed + 1, length);
        at = feed + 1 + length;
        runs.push_back(std::move(run));
    }
    return runs;
}

}  // namespace TestSupport
