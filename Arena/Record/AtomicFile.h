#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>

namespace Arena {

/// Fills a file from the start; false, with a reason in `error`, to give up.
using FileFiller = std::function<bool(std::ostream& output, std::string& error)>;

/// Writes `path` through a file beside it and a rename, so a reader never sees
/// half a file. `fill` streams the content, which need not be held whole. False
/// with a reason in `error` when `fill` gives up or the file cannot be written;
/// the file beside is removed then and `path` stays as it was.
bool WriteFileAtomically(const std::filesystem::path& path, const FileFiller& fill, std::string& error);

/// The same for text at hand.
bool WriteFileAtomically(const std::filesystem::path& path, const std::string& text, std::string& error);

}  // namespace Arena
