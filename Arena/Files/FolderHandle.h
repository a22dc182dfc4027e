#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "Files/FileDescriptor.h"

namespace Arena {

/// Fills a file from the start; false, with a reason in `error`, to give up.
using FileFiller = std::function<bool(std::ostream& output, std::string& error)>;

/// A folder held open by a descriptor, so that what the arena makes in it
/// cannot be redirected by a link a bot plants there: every folder below the
/// root and every file is opened without following a link, and a link or a
/// non-folder in the place of one is refused or, where the arena writes a
/// fresh entry, removed as a link. The root itself may be reached through
/// links: it is the one the user named. Movable, not copyable.
///
/// Names of files and entries are single path components; folder paths below
/// a handle are relative. Errors come as "cannot write PATH: cause", PATH
/// being the handle's path joined with the name.
class FolderHandle {
public:
    /// How a file is opened for writing.
    enum class WriteMode {
        REPLACE,  ///< a new file in place of whatever file or link stood there
        APPEND,   ///< the file that stands there, created when missing, written at its end
    };

    /// Opens the folder `path`, which must exist.
    static std::optional<FolderHandle> OpenRoot(const std::filesystem::path& path, std::string& error);
    /// Opens the folder `path`, creating it and its missing parents first.
    static std::optional<FolderHandle> MakeRoot(const std::filesystem::path& path, std::string& error);

    /// The folder `relative` below this one, which must exist.
    std::optional<FolderHandle> OpenFolder(const std::filesystem::path& relative, std::string& error) const;
    /// The same, creating each missing component.
    std::optional<FolderHandle> MakeFolder(const std::filesystem::path& relative, std::string& error) const;
    /// A new empty folder at `relative` (its parents as MakeFolder makes them),
    /// whatever stood there removed first as Remove removes it.
    std::optional<FolderHandle> FreshFolder(const std::filesystem::path& relative, std::string& error) const;

    /// Opens the regular file `name` for reading; empty, with the reason in
    /// `error`, when it is missing, a link or anything else.
    FileDescriptor OpenForReading(const std::string& name, std::string& error) const;
    /// Reads the regular file `name` whole into `text`, as OpenForReading opens it.
    bool ReadWhole(const std::string& name, std::string& text, std::string& error) const;
    /// Opens the regular file `name` for writing. APPEND refuses a file that
    /// has other names (hard links) too, since writing it would write them.
    FileDescriptor OpenForWriting(const std::string& name, WriteMode mode, std::string& error) const;
    /// Writes `name` whole and durably: `fill` streams into `name`.tmp beside
    /// it, whose data is synced to the disk (fdatasync) before a rename in this
    /// folder puts it in place, and the folder is synced after, so that neither
    /// a reader nor a power cut ever finds half a file, and a link at `name` is
    /// replaced, not followed. False with a reason when `fill` gives up or a
    /// step fails, as "cannot write PATH: cause", PATH naming `name` (never the
    /// file beside) and the cause the system's; `name` is then as it was and
    /// the file beside is gone.
    bool WriteWhole(const std::string& name, const FileFiller& fill, std::string& error) const;
    /// The same for text at hand.
    bool WriteWhole(const std::string& name, const std::string& text, std::string& error) const;

    /// Waits until the data of the regular file `name` is on the disk
    /// (fdatasync), for a file written by other means than WriteWhole.
    bool SyncFile(const std::string& name, std::string& error) const;
    /// Waits until the folder's entries (files made, renamed, removed in it)
    /// are on the disk (fsync). A file system that cannot sync a folder counts
    /// as done. On failure `error` holds the system's reason alone, for the
    /// caller to name the file whose entry it was.
    bool Sync(std::string& error) const;

    /// Removes the entry `name`, a folder with all below it, never following a
    /// link at any depth. True also when nothing stood there.
    bool Remove(const std::string& name, std::string& error) const;
    /// Whether anything, a link included, stands at `name`.
    bool Holds(const std::string& name) const;

    /// The folder's descriptor, for calls of the *at family and fchdir.
    int Descriptor() const { return m_descriptor.Get(); }
    /// The path it was opened by, for messages.
    const std::filesystem::path& Path() const { return m_path; }

private:
    FolderHandle(FileDescriptor descriptor, std::filesystem::path path)
        : m_descriptor(std::move(descriptor)), m_path(std::move(path)) {}

    /// A new file `name` in place of whatever stood there, `shownAs` naming it in errors.
    FileDescriptor OpenFresh(const std::string& name, const std::filesystem::path& shownAs, std::string& error) const;
    std::optional<FolderHandle> Below(const std::filesystem::path& relative, bool create, std::string& error) const;

    FileDescriptor m_descriptor;
    std::filesystem::path m_path;
};

}  // namespace Arena
