#include "Sandbox/LimitNote.h"

#include "Sandbox/DiskUsage.h"

#include "Marten/Assert.h"

namespace Arena {

namespace {

constexpr std::uint64_t kMegabyte = 1024 * 1024;

/// Whole megabytes as such, anything else in tenths rounded up, so that a
/// measure just over a limit never reads as equal to it. A megabyte holds
/// no whole number of bytes per tenth, so the tenths come from the rest
/// times ten, which cannot overflow.
std::string Megabytes(std::uint64_t bytes) {
    const std::uint64_t rest = bytes % kMegabyte;
    if (rest == 0) {
        return std::to_string(bytes / kMegabyte) + " MB";
    }
    const std::uint64_t tenths = bytes / kMegabyte * 10 + (rest * 10 + kMegabyte - 1) / kMegabyte;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

std::string Places(const std::vector<std::string>& folders) {
    std::string places;
    for (std::size_t index = 0; index < folders.size(); ++index) {
        if (index > 0) {
            places += index + 1 == folders.size() ? " and " : ", ";
        }
        places += folders[index];
    }
    return places;
}

}  // namespace

std::string FormatLimitNote(WardenLimit limit, std::uint64_t measured, std::uint64_t maximum,
                            const std::vector<std::string>& folders, bool tooDeep) {
    std::string note = "[arena: ";
    switch (limit) {
        case WardenLimit::MEMORY:
            note += "the bot's processes used " + Megabytes(measured) + " of memory together, over the limit of " +
                    Megabytes(maximum) + "; they were stopped]\n";
            return note;
        case WardenLimit::DISK_BYTES:
            note += "the bot's files took " + Megabytes(measured) + " of disk in " + Places(folders) +
                    ", over the limit of " + Megabytes(maximum) + "; its processes were stopped]\n";
            return note;
        case WardenLimit::DISK_FILES:
            if (tooDeep) {
                note += "the bot's folders nest deeper than " + std::to_string(kMaxDiskDepth) + " levels in " +
                        Places(folders) + ", which counts as over the limit of " + std::to_string(maximum) +
                        " files and folders; its processes were stopped]\n";
            } else {
                note += "the bot had more than " + std::to_string(maximum) + " files and folders in " +
                        Places(folders) + ", over the limit; its processes were stopped]\n";
            }
            return note;
        case WardenLimit::NONE:
            break;
    }
    MARTEN_ASSERT(false);
    return note;
}

}  // namespace Arena
