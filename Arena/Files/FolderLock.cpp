#include "Files/FolderLock.h"

#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <cerrno>
#include <cstring>
#include <sstream>


namespace Arena {

namespace {

// A command line longer than this is cut in the lock file: the message that
// quotes it must stay readable.
constexpr std::size_t kMaxCommandLine = 400;

std::string HostName() {
    std::array<char, 256> name{};
    if (gethostname(name.data(), name.size() - 1) != 0) {
        return {};
    }
    return name.data();
}

/// This process's command line, its words joined by spaces.
std::string CommandLine() {
    std::string text;
    std::string error;
    const std::optional<FolderHandle> self = FolderHandle::OpenRoot("/proc/self", error);
    if (!self || !self->ReadWhole("cmdline", text, error)) {
        return {};
    }
    while (!text.empty() && text.back() == '\0') {
        text.pop_back();
    }
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\0' || c == '\n' || c == '\r'; }, ' ');
    if (text.size() > kMaxCommandLine) {
        text.resize(kMaxCommandLine);
        text += " ...";
    }
    return text;
}

/// The lines a holder writes: its pid, its host and its command line.
std::string HolderLines() {
    return "pid " + std::to_string(getpid()) + "\nhost " + HostName() + "\ncommand " + CommandLine() + "\n";
}

/// Who holds the lock, from the lines it wrote, for "is in use by ...".
std::string Holder(const std::string& lines) {
    std::string pid;
    std::string host;
    std::string command;
    std::istringstream input(lines);
    for (std::string line; std::getline(input, line);) {
        const std::size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (key == "pid") {
            pid = value;
        } else if (key == "host") {
            host = value;
        } else if (key == "command") {
            command = value;
        }
    }
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) {
        // Between taking the lock and writing its lines the holder is nameless.
        return "another arena process";
    }
    std::string holder = "arena process " + pid;
    if (!host.empty() && host != HostName()) {
        holder += " on host " + host;
    }
    if (!command.empty()) {
        holder += " (" + command + ")";
    }
    return holder;
}

std::string Failure(const FolderHandle& folder, const std::string& cause) {
    return "cannot write " + (folder.Path() / FolderLock::kFileName).string() + ": " + cause;
}

}  // namespace

std::optional<FolderLock> FolderLock::Take(const FolderHandle& folder, std::string& error) {
    // Opened as it stands, never truncated: the file may be another's lock.
    FileDescriptor descriptor = folder.OpenForWriting(kFileName, FolderHandle::WriteMode::APPEND, error);
    if (!descriptor) {
        return std::nullopt;
    }
    int locked = 0;
    do {
        locked = flock(descriptor.Get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno == EWOULDBLOCK) {
        std::string lines;
        std::string readError;
        // Where the file system enforces the lock on reads too (SMB), the
        // holder's lines cannot be read; the folder is taken all the same.
        const std::string holder = folder.ReadWhole(kFileName, lines, readError) ? Holder(lines)
                                                                                  : "another arena process";
        error = folder.Path().string() + " is in use by " + holder + "; wait for it to end or stop it";
        return std::nullopt;
    }
    if (locked != 0) {
        error = "cannot lock " + (folder.Path() / kFileName).string() + ": " + std::strerror(errno) +
                " (the file system gives no flock, so the arena cannot make sure it is the folder's one writer)";
        return std::nullopt;
    }
    FolderLock lock(std::move(descriptor));
    const std::string lines = HolderLines();
    if (ftruncate(lock.m_descriptor.Get(), 0) != 0) {
        error = Failure(folder, std::strerror(errno));
        return std::nullopt;
    }
    for (std::size_t done = 0; done < lines.size();) {
        const ssize_t written = ::write(lock.m_descriptor.Get(), lines.data() + done, lines.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            error = Failure(folder, written < 0 ? std::strerror(errno) : "nothing was written");
            return std::nullopt;
        }
        done += static_cast<std::size_t>(written);
    }
    return lock;
}

FolderLock::~FolderLock() {
    Release();
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        Release();
        m_descriptor = std::move(other.m_descriptor);
    }
    return *this;
}

void FolderLock::Release() {
    if (m_descriptor) {
        // Emptied first, so that the next one to find the file taken never
        // reads a holder that has gone; a failure here only leaves stale lines.
        static_cast<void>(ftruncate(m_descriptor.Get(), 0));
        m_descriptor.Close();
    }
}

}  // namespace Arena
