#pragma once

// Whole files as text, for tests that write inputs and read back outputs.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace TestSupport {

/// The file's bytes; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

/// Replaces the file's content with `text`.
inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

/// Writes a program, a script with its #! line, that anyone may run; returns `path`.
inline std::filesystem::path WriteExecutable(const std::filesystem::path& path, const std::string& text) {
    WriteFile(path, text);
    using std::filesystem::perms;
    std::filesystem::permissions(
        path, perms::owner_all | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec);
    return path;
}

}  // namespace TestSupport
