#pragma once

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
    int errorPipe = -1;   ///< write end: the errno of a failed start, closed on exec
    int statusPipe = -1;  ///< write end: the bot's pid, then one byte when the bot ended
    const char* directory = nullptr;
    const char* program = nullptr;
    bool searchPath = false;  ///< look the program up on PATH
    char* const* argv = nullptr;
    char* const* envp = nullptr;  ///< the bot's whole environment
    std::size_t maxLogBytes = 0;
    std::uint64_t maxFileBytes = 0;  ///< the bot's file-size limit (RLIMIT_FSIZE)
    int stopGraceMs = 0;             ///< between the terminate and the kill signal
};

/// The note that ends a captured output cut at its limit; `limit` in bytes.
/// Writes at most `size` bytes into `note` and returns how many.
std::size_t FormatLogCutNote(std::size_t limit, char* note, std::size_t size);

/// Runs in a freshly forked child: starts the bot as its own child in its own
/// process group, copies the bot's output into the files within their limit,
/// and, on the terminate signal (sent by the arena, or by the kernel when the
/// arena dies), ends every process the bot started, however detached, since
/// the keeper is their subreaper. Then it exits.
[[noreturn]] void RunBotKeeper(const KeeperSetup& setup);

}  // namespace Arena
