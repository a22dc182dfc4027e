#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace Arena {

/// An open file descriptor that closes itself; movable, not copyable. Empty
/// (-1) by default and after a move or Release.
class FileDescriptor {
public:
    FileDescriptor() = default;
    /// Takes ownership of `descriptor`; -1 makes an empty one.
    explicit FileDescriptor(int descriptor) : m_descriptor(descriptor) {}
    ~FileDescriptor() { Close(); }
    FileDescriptor(FileDescriptor&& other) noexcept : m_descriptor(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            Close();
            m_descriptor = other.Release();
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return m_descriptor; }
    explicit operator bool() const { return m_descriptor >= 0; }

    /// Gives the descriptor up to the caller, who closes it.
    int Release() { return std::exchange(m_descriptor, -1); }

    /// Waits until the file's data is on the disk (fdatasync), again when a
    /// signal interrupts; false with errno set when it failed.
    bool SyncData() const { return Retried(::fdatasync); }
    /// The same for the data and all metadata, and for a folder its entries (fsync).
    bool Sync() const { return Retried(::fsync); }

    /// Closes now; false (errno set) when the kernel reports that written data
    /// was lost. An empty descriptor closes successfully.
    bool Close() {
        const int descriptor = Release();
        return descriptor < 0 || ::close(descriptor) == 0;
    }

private:
    bool Retried(int (*call)(int)) const {
        int result = 0;
        do {
            result = call(m_descriptor);
        } while (result != 0 && errno == EINTR);
        return result == 0;
    }

    int m_descriptor = -1;
};

}  // namespace Arena
