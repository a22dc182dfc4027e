/*
 * Decides whether a sandbox can be made on this machine and gathers what starting one takes.
 * PrepareSandbox finds bwrap, then the warden, and as root also looks up the user for the bots and
 * tests that this user can get to the warden. Last comes TrySandbox, which needs the earlier
 * results because it forks a real bwrap as that user. The first failure ends the run with a
 * sentence in `error`; on success `error` is left as it was.
 */
#include "Sandbox/SandboxProbe.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace Arena {

namespace {

constexpr const char* kSandboxUserName = "nobody";

// Tries the folders of PATH in order and takes the first where `name` may be executed. An empty
// entry stands for the current folder, so "/a::/b" tries /a, then ".", then /b.
std::optional<std::filesystem::path> FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

// The first executable candidate wins, so a warden beside the arena goes before the build's copy.
// The result is made absolute, since `arenaProgram` may be relative: for a bare "arena" the
// candidate is just "arena-warden", resolved against the current folder.
std::optional<std::filesystem::path> FindWarden(const std::filesystem::path& arenaProgram) {
    // Beside the arena as built and run; the build's own copy serves
    // programs that run matches in-process, such as the tests.
    std::vector<std::filesystem::path> candidates = {arenaProgram.parent_path() / "arena-warden"};
#ifdef ARENA_WARDEN_BUILD_PATH
    candidates.emplace_back(ARENA_WARDEN_BUILD_PATH);
#endif
    for (const std::filesystem::path& candidate : candidates) {
        if (access(candidate.c_str(), X_OK) == 0) {
            return std::filesystem::absolute(candidate);
        }
    }
    return std::nullopt;
}

/// Runs bubblewrap once around /bin/true as bots will be run; the empty
/// string when that worked, else what bubblewrap said.
std::string TrySandbox(const std::filesystem::path& bwrap, const std::optional<SandboxUser>& user) {
    std::vector<std::string> words = {bwrap.string(), "--unshare-all", "--die-with-parent", "--new-session",
                                      "--ro-bind", "/", "/", "--proc", "/proc", "--dev", "/dev", "true"};
    // The pointers lead into the strings of `words`, which must stay unchanged until execv. Both
    // are built before the fork, so the child has nothing left to allocate.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    int errors[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of bwrap; the copy that dup2 puts on standard error
    // lacks the flag and survives the exec.
    if (pipe2(errors, O_CLOEXEC) != 0) {
        return std::strerror(errno);
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(errors[1], STDERR_FILENO);
        const int quiet = open("/dev/null", O_RDWR);
        dup2(quiet, STDIN_FILENO);
        dup2(quiet, STDOUT_FILENO);
        // The order matters: setuid comes last because it gives up the privilege that setgroups
        // and setgid need. Status 126 marks a failure here, and the parent turns it into its own
        // message.
        if (user && (setgroups(0, nullptr) != 0 || setgid(user->gid) != 0 || setuid(user->uid) != 0)) {
            _exit(126);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    // Without this the parent would hold a writing end itself, and the read loop below would not
    // see the end of the pipe.
    close(errors[1]);
    std::string said;
    char buffer[512];
    for (ssize_t got = 0; (got = read(errors[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Bounds what is kept: the size is tested before a piece of up to 512 bytes is added, so
        // `said` ends at 4608 bytes at most.
        if (got < 0 || said.size() > 4096) {
            break;
        }
        said.append(buffer, static_cast<std::size_t>(got));
    }
    close(errors[0]);
    int status = 0;
    // A failed fork gets this far too: with the writing end closed the loop has read an end at
    // once, and `child` is -1.
    if (child < 0 || waitpid(child, &status, 0) != child) {
        return "cannot start it";
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return "";
    }
    while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) {
        said.pop_back();
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 126) {
        return "cannot switch to the user " + std::string(kSandboxUserName);
    }
    // The number is the raw wait status, not the exit code: a failed execv exits with 127, which
    // shows as 127 * 256 = 32512.
    return said.empty() ? "it failed with status " + std::to_string(status) : said;
}

}  // namespace

// Walks the absolute path from the root down and tests one x bit at each step. As in the kernel,
// the first class that fits decides alone: an owner without the x bit is refused even if others
// have it. For a folder of mode 0750 owned by another user and group, the bit is S_IXOTH, 0750 &
// 0001 is 0, and the answer is false. Only the user's main group counts, which matches the empty
// group list set in TrySandbox. A part that cannot be examined counts as out of reach.
bool ReachableBy(const std::filesystem::path& path, const SandboxUser& user) {
    std::filesystem::path walked;
    for (const std::filesystem::path& part : std::filesystem::absolute(path)) {
        walked /= part;
        struct stat status {};
        if (stat(walked.c_str(), &status) != 0) {
            return false;
        }
        const mode_t bit = status.st_uid == user.uid ? S_IXUSR : status.st_gid == user.gid ? S_IXGRP : S_IXOTH;
        if ((status.st_mode & bit) == 0) {
            return false;
        }
    }
    return true;
}

std::optional<SandboxSettings> PrepareSandbox(const std::filesystem::path& arenaProgram, std::string& error) {
    SandboxSettings settings;
    const std::optional<std::filesystem::path> bwrap = FindOnPath("bwrap");
    if (!bwrap) {
        error = "spawned bots run in a sandbox made with bubblewrap, which is not installed: install the package "
                "bubblewrap (scripts/setup does), " +
                std::string(kWithoutSandboxAdvice);
        return std::nullopt;
    }
    settings.bwrap = *bwrap;
    const std::optional<std::filesystem::path> warden = FindWarden(arenaProgram);
    if (!warden) {
        error = "arena-warden, which starts each bot inside its sandbox, is missing beside " + arenaProgram.string() +
                ": build it (scripts/build arena), " + kWithoutSandboxAdvice;
        return std::nullopt;
    }
    settings.warden = *warden;
    // Only root can switch users, so otherwise `settings.user` stays empty and TrySandbox skips
    // the switch.
    if (geteuid() == 0) {
        const passwd* entry = getpwnam(kSandboxUserName);
        if (entry == nullptr) {
            error = std::string("run as root, the arena starts bots as the user ") + kSandboxUserName +
                    ", which this system lacks: add it, run the arena as an ordinary user, " + kWithoutSandboxAdvice;
            return std::nullopt;
        }
        settings.user = SandboxUser{entry->pw_uid, entry->pw_gid, kSandboxUserName};
        if (!ReachableBy(settings.warden, *settings.user)) {
            error = "the user " + settings.user->name + ", as whom bots run, cannot run " + settings.warden.string() +
                    " (a folder on the way is private): build the arena in a folder every user can read, " +
                    kWithoutSandboxAdvice;
            return std::nullopt;
        }
    }
    const std::string trial = TrySandbox(settings.bwrap, settings.user);
    if (!trial.empty()) {
        error = "bubblewrap cannot make a sandbox here (" + trial +
                "): the kernel must allow unprivileged user namespaces (sysctl user.max_user_namespaces above 0; "
                "kernel.unprivileged_userns_clone=1 on Debian; kernel.apparmor_restrict_unprivileged_userns=0 on "
                "Ubuntu), " +
                kWithoutSandboxAdvice;
        return std::nullopt;
    }
    return settings;
}

}  // namespace Arena
