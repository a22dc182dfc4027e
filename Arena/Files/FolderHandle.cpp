#include "Files/FolderHandle.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <Marten/Assert.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <vector>

#include "Files/FileStream.h"

namespace Arena {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0644;
constexpr const char* kNotRegular = "not a regular file";

bool IsName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

/// Why a call on `name` in `folder` failed with `number`. A link, a FIFO or a
/// socket is named as such, since the kernel's words for them ("Not a
/// directory", "No such device or address") do not say what stands there.
std::string Cause(int folder, const std::string& name, int number) {
    struct stat status {};
    if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(status.st_mode)) {
            return "a symbolic link stands there, and the arena does not follow links";
        }
        if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
            return kNotRegular;
        }
    }
    return std::strerror(number);
}

std::string Failure(const char* verb, const std::filesystem::path& path, const std::string& cause) {
    return std::string("cannot ") + verb + " " + path.string() + ": " + cause;
}

/// Clears the O_NONBLOCK a file was opened with, which kept a FIFO planted in
/// its place from blocking the open, once the file is known to be regular.
bool ClearNonBlocking(int descriptor) {
    const int flags = fcntl(descriptor, F_GETFL);
    return flags >= 0 && fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

/// Removes `name` in `folder`, emptying a folder first; `path` is its path for messages.
bool RemoveEntry(int folder, const std::string& name, const std::filesystem::path& path, std::string& error) {
    if (unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT) {
        return true;
    }
    if (errno != EISDIR && errno != EPERM) {
        error = Failure("remove", path, std::strerror(errno));
        return false;
    }
    FileDescriptor inner(openat(folder, name.c_str(), kFolderFlags));
    if (!inner) {
        error = Failure("remove", path, Cause(folder, name, errno));
        return false;
    }
    // The names are read first and removed after, so that no removal changes
    // the listing being read.
    std::vector<std::string> names;
    {
        DIR* listing = fdopendir(fcntl(inner.Get(), F_DUPFD_CLOEXEC, 0));
        if (listing == nullptr) {
            error = Failure("remove", path, std::strerror(errno));
            return false;
        }
        while (const dirent* entry = readdir(listing)) {
            const std::string child = entry->d_name;
            if (child != "." && child != "..") {
                names.push_back(child);
            }
        }
        closedir(listing);
    }
    for (const std::string& child : names) {
        if (!RemoveEntry(inner.Get(), child, path / child, error)) {
            return false;
        }
    }
    if (unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        error = Failure("remove", path, std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

std::optional<FolderHandle> FolderHandle::OpenRoot(const std::filesystem::path& path, std::string& error) {
    FileDescriptor descriptor(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!descriptor) {
        error = Failure("open", path, std::strerror(errno));
        return std::nullopt;
    }
    return FolderHandle(std::move(descriptor), path);
}

std::optional<FolderHandle> FolderHandle::MakeRoot(const std::filesystem::path& path, std::string& error) {
    std::error_code code;
    std::filesystem::create_directories(path, code);
    if (code) {
        error = Failure("create", path, code.message());
        return std::nullopt;
    }
    return OpenRoot(path, error);
}

std::optional<FolderHandle> FolderHandle::OpenFolder(const std::filesystem::path& relative,
                                                     std::string& error) const {
    return Below(relative, false, error);
}

std::optional<FolderHandle> FolderHandle::MakeFolder(const std::filesystem::path& relative,
                                                     std::string& error) const {
    return Below(relative, true, error);
}

std::optional<FolderHandle> FolderHandle::Below(const std::filesystem::path& relative, bool create,
                                                std::string& error) const {
    MARTEN_ASSERT(relative.is_relative());
    FileDescriptor current(fcntl(m_descriptor.Get(), F_DUPFD_CLOEXEC, 0));
    if (!current) {
        error = Failure("open", m_path, std::strerror(errno));
        return std::nullopt;
    }
    std::filesystem::path path = m_path;
    for (const std::filesystem::path& part : relative) {
        const std::string name = part.string();
        if (name.empty() || name == ".") {
            continue;
        }
        MARTEN_ASSERT(name != "..");
        path /= name;
        FileDescriptor next(openat(current.Get(), name.c_str(), kFolderFlags));
        if (!next && errno == ENOENT && create) {
            // Another maker may come first; what stands there is then opened as it is.
            if (mkdirat(current.Get(), name.c_str(), kFolderMode) != 0 && errno != EEXIST) {
                error = Failure("create", path, std::strerror(errno));
                return std::nullopt;
            }
            next = FileDescriptor(openat(current.Get(), name.c_str(), kFolderFlags));
        }
        if (!next) {
            error = Failure(create ? "create" : "open", path, Cause(current.Get(), name, errno));
            return std::nullopt;
        }
        current = std::move(next);
    }
    return FolderHandle(std::move(current), std::move(path));
}

std::optional<FolderHandle> FolderHandle::FreshFolder(const std::filesystem::path& relative,
                                                      std::string& error) const {
    const std::string name = relative.filename().string();
    MARTEN_ASSERT(IsName(name));
    const std::optional<FolderHandle> parent = MakeFolder(relative.parent_path(), error);
    if (!parent || !parent->Remove(name, error)) {
        return std::nullopt;
    }
    if (mkdirat(parent->Descriptor(), name.c_str(), kFolderMode) != 0) {
        error = Failure("create", parent->Path() / name, std::strerror(errno));
        return std::nullopt;
    }
    return parent->OpenFolder(name, error);
}

FileDescriptor FolderHandle::OpenForReading(const std::string& name, std::string& error) const {
    MARTEN_ASSERT(IsName(name));
    FileDescriptor file(openat(Descriptor(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
        error = Failure("read", m_path / name, Cause(Descriptor(), name, errno));
        return file;
    }
    struct stat status {};
    if (fstat(file.Get(), &status) != 0 || !ClearNonBlocking(file.Get())) {
        error = Failure("read", m_path / name, std::strerror(errno));
        return {};
    }
    if (!S_ISREG(status.st_mode)) {
        error = Failure("read", m_path / name, kNotRegular);
        return {};
    }
    return file;
}

bool FolderHandle::ReadWhole(const std::string& name, std::string& text, std::string& error) const {
    FileDescriptor file = OpenForReading(name, error);
    if (!file) {
        return false;
    }
    InputFile input(std::move(file));
    text.assign(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
    if (input.ErrorNumber() != 0) {
        error = Failure("read", m_path / name, std::strerror(input.ErrorNumber()));
        return false;
    }
    return true;
}

FileDescriptor FolderHandle::OpenForWriting(const std::string& name, WriteMode mode, std::string& error) const {
    MARTEN_ASSERT(IsName(name));
    const std::filesystem::path path = m_path / name;
    if (mode == WriteMode::REPLACE) {
        return OpenFresh(name, path, error);
    }
    FileDescriptor file(openat(Descriptor(), name.c_str(),
                               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kFileMode));
    if (!file) {
        error = Failure("write", path, Cause(Descriptor(), name, errno));
        return file;
    }
    struct stat status {};
    if (fstat(file.Get(), &status) != 0 || !ClearNonBlocking(file.Get())) {
        error = Failure("write", path, std::strerror(errno));
        return {};
    }
    if (!S_ISREG(status.st_mode)) {
        error = Failure("write", path, kNotRegular);
        return {};
    }
    if (status.st_nlink != 1) {
        error = Failure("write", path, "the file has other names (hard links), which would be written too");
        return {};
    }
    return file;
}

FileDescriptor FolderHandle::OpenFresh(const std::string& name, const std::filesystem::path& shownAs,
                                      std::string& error) const {
    // A new file, not the one standing there: a link is removed as a link,
    // and a hard link to a file elsewhere keeps that file's content.
    if (unlinkat(Descriptor(), name.c_str(), 0) != 0 && errno != ENOENT) {
        error = Failure("write", shownAs, std::strerror(errno));
        return {};
    }
    FileDescriptor file(
        openat(Descriptor(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
    if (!file) {
        error = Failure("write", shownAs, Cause(Descriptor(), name, errno));
    }
    return file;
}

bool FolderHandle::WriteWhole(const std::string& name, const FileFiller& fill, std::string& error) const {
    MARTEN_ASSERT(IsName(name));
    // The user knows the file by its own name; the one beside is the arena's affair.
    const std::filesystem::path path = m_path / name;
    const std::string temporary = name + ".tmp";
    FileDescriptor descriptor = OpenFresh(temporary, path, error);
    if (!descriptor) {
        return false;
    }
    const auto discard = [this, &temporary] {
        unlinkat(Descriptor(), temporary.c_str(), 0);
        return false;
    };
    OutputFile output(std::move(descriptor));
    if (!fill(output, error)) {
        // A filler that gave up because its writes failed gets the system's reason.
        if (output.ErrorNumber() != 0) {
            error = Failure("write", path, std::strerror(output.ErrorNumber()));
        }
        output.Close();
        return discard();
    }
    // The data reaches the disk before the name does: after a power cut the
    // rename must not be found without the content it points at.
    if (!output.SyncData() || !output.Close()) {
        error = Failure("write", path, std::strerror(output.ErrorNumber()));
        return discard();
    }
    if (renameat(Descriptor(), temporary.c_str(), Descriptor(), name.c_str()) != 0) {
        error = Failure("write", path, std::strerror(errno));
        return discard();
    }
    std::string syncError;
    if (!Sync(syncError)) {
        error = Failure("write", path, syncError);
        return false;
    }
    return true;
}

bool FolderHandle::WriteWhole(const std::string& name, const std::string& text, std::string& error) const {
    return WriteWhole(
        name,
        [&text](std::ostream& output, std::string&) {
            output << text;
            return true;
        },
        error);
}

bool FolderHandle::SyncFile(const std::string& name, std::string& error) const {
    const FileDescriptor file = OpenForReading(name, error);
    if (!file) {
        return false;
    }
    if (!file.SyncData()) {
        error = Failure("write", m_path / name, std::strerror(errno));
        return false;
    }
    return true;
}

bool FolderHandle::Sync(std::string& error) const {
    // Some file systems (among them FUSE ones) refuse to sync a folder at all;
    // there is then nothing more the arena can do for its entries.
    if (!m_descriptor.Sync() && errno != EINVAL && errno != ENOTSUP) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool FolderHandle::Remove(const std::string& name, std::string& error) const {
    MARTEN_ASSERT(IsName(name));
    return RemoveEntry(Descriptor(), name, m_path / name, error);
}

bool FolderHandle::Holds(const std::string& name) const {
    MARTEN_ASSERT(IsName(name));
    struct stat status {};
    return fstatat(Descriptor(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace Arena
