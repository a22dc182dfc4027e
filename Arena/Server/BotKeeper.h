#pragma once

#include <sched.h>

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace Arena {

/// Everything the keeper of one bot needs, prepared before the fork: the
/// keeper runs in a child of a possibly multi-threaded arena, so it may only
/// make async-signal-safe calls and cannot allocate. Every descriptor here is
/// close-on-exec: the keeper closes all others, so the bot inherits nothing
/// but the standard streams it is given.
struct KeeperSetup {
    pid_t arena = 0;      ///< the process that forked the keeper
    int input = -1;       ///< the bot's standard input
    int stdoutFile = -1;  ///< stdout.txt, written by the keeper up to maxLogBytes
    int stderrFile = -1;  ///< stderr.txt, likewise
    int errorPipe = -1;   ///< write end: the errno of a failed start, closed once the bot runs
    /// Write end: reports as WardenMessages, BOT first, then ENDED, CONNECTED and LIMIT.
    int statusPipe = -1;
    /// A sandbox: the keeper's end of the warden channel, and the end the
    /// warden inherits as kWardenChannelDescriptor; both -1 without one.
    int channel = -1;
    int wardenEnd = -1;
    sockaddr_in arenaAddress{};  ///< a sandbox: where the keeper connects for the bot
    bool placeOnCores = false;   ///< run the bot on `cores` alone (it may move, and the warden then holds it)
    cpu_set_t cores{};
    bool switchUser = false;     ///< start the bot as uid and gid, without supplementary groups
    uid_t uid = 0;
    gid_t gid = 0;
    const char* directory = nullptr;
    const char* program = nullptr;
    bool searchPath = false;  ///< look the program up on PATH
    char* const* argv = nullptr;
    char* const* envp = nullptr;  ///< the bot's whole environment
    std::size_t maxLogBytes = 0;
    std::uint64_t maxFileBytes = 0;  ///< the bot's file-size limit (RLIMIT_FSIZE)
    int stopGraceMs = 0;             ///< between the terminate and the kill signal
};

/// What the error pipe carries when the sandbox itself could not be made;
/// bubblewrap's own words are then in stderr.txt.
inline constexpr int kSandboxFailed = -1;

/// The note that ends a captured output cut at its limit; `limit` in bytes.
/// Writes at most `size` bytes into `note` and returns how many.
std::size_t FormatLogCutNote(std::size_t limit, char* note, std::size_t size);

/// Runs in a freshly forked child: starts the bot as its own child in its own
/// process group, copies the bot's output into the files within their limit,
/// and, on the terminate signal (sent by the arena, or by the kernel when the
/// arena dies), ends every process the bot started, however detached, since
/// the keeper is their subreaper. Then it exits. With a sandbox the child is
/// bubblewrap, whose warden asks the keeper for each connection to the arena
/// and ends the processes inside; the keeper passes on what the warden says.
[[noreturn]] void RunBotKeeper(const KeeperSetup& setup);

}  // namespace Arena
