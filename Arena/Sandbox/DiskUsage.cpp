/*
 * Adds up the allocated bytes and the entries below a list of folders by a depth-first walk over
 * open directory descriptors. One Walk carries the totals and the set of linked files already seen
 * through all folders, so the entry limit applies to their sum. Done() is checked before each
 * entry and each folder, so reaching a limit unwinds every level of the recursion.
 */
#include "Sandbox/DiskUsage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string_view>
#include <utility>

namespace Arena {

namespace {

// Linux gives st_blocks in units of 512 bytes, whatever the file system's own block size.
constexpr std::uint64_t kBlockBytes = 512;

struct Walk {
    std::uint64_t maxEntries = 0;
    dev_t device = 0;
    DiskUsage usage;
    std::set<std::pair<dev_t, ino_t>> linkedFiles;  ///< files with several names, counted once

    // Strictly more: with a maximum of 100 the walk stops at entry 101, which tells over the limit
    // from exactly at it.
    bool Done() const { return usage.tooDeep || usage.entries > maxEntries; }

    void Count(const struct stat& status) {
        // Folders are left out because their link count can exceed one without a second name.
        if (!S_ISDIR(status.st_mode) && status.st_nlink > 1 &&
            !linkedFiles.emplace(status.st_dev, status.st_ino).second) {
            return;
        }
        usage.bytes += static_cast<std::uint64_t>(status.st_blocks) * kBlockBytes;
    }

    /// Takes `folder`, an open descriptor, and closes it.
    void Enter(int folder, int depth) {
        DIR* const stream = fdopendir(folder);
        if (stream == nullptr) {
            close(folder);
            return;
        }
        while (!Done()) {
            const dirent* const entry = readdir(stream);
            if (entry == nullptr) {
                break;
            }
            const std::string_view name(entry->d_name);
            if (name == "." || name == "..") {
                continue;
            }
            ++usage.entries;
            struct stat status {};
            if (fstatat(dirfd(stream), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;  // gone since it was listed
            }
            Count(status);
            if (!S_ISDIR(status.st_mode) || status.st_dev != device) {
                continue;
            }
            // The measured folder is depth 0, so at most 33 streams are open at once.
            if (depth == kMaxDiskDepth) {
                usage.tooDeep = true;
                break;
            }
            const int inner = openat(dirfd(stream), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner >= 0) {
                Enter(inner, depth + 1);
            }
        }
        closedir(stream);
    }
};

}  // namespace

DiskUsage MeasureDisk(const std::vector<std::string>& folders, std::uint64_t maxEntries) {
    Walk walk;
    walk.maxEntries = maxEntries;
    for (const std::string& folder : folders) {
        if (walk.Done()) {
            break;
        }
        const int top = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat status {};
        if (top < 0) {
            continue;
        }
        if (fstat(top, &status) != 0) {
            close(top);
            continue;
        }
        walk.device = status.st_dev;
        walk.Count(status);
        walk.Enter(top, 0);
    }
    return walk.usage;
}

}  // namespace Arena
