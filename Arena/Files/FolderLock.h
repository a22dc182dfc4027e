#pragma once

#include <optional>
#include <string>

#include "Files/FileDescriptor.h"
#include "Files/FolderHandle.h"

namespace Arena {

/// The one writer of a folder: an exclusive flock(2) on the file `arena.lock`
/// in it, which names the process that holds it (its pid, host and command
/// line) for whoever finds it taken. Movable, not copyable; the destructor
/// lets go.
///
/// The kernel drops a flock with the last descriptor of its holder, so a lock
/// left by a process that was killed, even by SIGKILL, never blocks the next
/// writer; the file itself stays, and its holder lines are rewritten by the next
/// one to take it.
///
/// On network file systems the lock is only as wide as the file system makes
/// flock: Linux NFS clients turn it into a POSIX lock on the whole file, which
/// the server enforces across clients for NFSv4 and for NFSv3 with lockd
/// (the NLM protocol); a mount with `nolock` (NFSv3) or `local_lock=flock` or
/// `local_lock=all` keeps it on one client, and two hosts then both take it.
/// The lock of a client that died is freed only when its NFSv4 lease runs out
/// (about 90 s by default) or, on NFSv3, when the client restarts. Other
/// network and cluster file systems differ by type, version and mount option
/// (Lustre: coherent only with `-o flock`; SMB before Linux 5.5: on one client
/// only); where flock fails outright, Take refuses rather than run without a
/// lock.
class FolderLock {
public:
    /// The lock file's name in the folder.
    static constexpr const char* kFileName = "arena.lock";

    /// Takes the lock of `folder` without waiting. std::nullopt with a reason in
    /// `error` when another process holds it ("PATH is in use by arena process
    /// 1234 (arena tournament ...); wait for it to end or stop it"), or when
    /// the lock file cannot be opened (a link or a non-file in its place, a
    /// read-only folder) or locked.
    static std::optional<FolderLock> Take(const FolderHandle& folder, std::string& error);

    /// Empties the holder lines, then lets go.
    ~FolderLock();
    FolderLock(FolderLock&&) noexcept = default;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    explicit FolderLock(FileDescriptor descriptor) : m_descriptor(std::move(descriptor)) {}

    void Release();

    FileDescriptor m_descriptor;
};

}  // namespace Arena
