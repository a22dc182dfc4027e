#pragma once

// The arena's folder handle on a test's folder, for calls that take one.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "Files/FolderHandle.h"

namespace TestSupport {

/// The folder `path`, created when missing; throws when it cannot be.
inline Arena::FolderHandle FolderAt(const std::filesystem::path& path) {
    std::string error;
    std::optional<Arena::FolderHandle> folder = Arena::FolderHandle::MakeRoot(path, error);
    if (!folder) {
        throw std::runtime_error(error);
    }
    return std::move(*folder);
}

}  // namespace TestSupport
