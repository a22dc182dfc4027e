/*
 * Finds out whether the programs that bots name can be started and, when one cannot, says in words
 * what to do. FindPrograms walks the bots, looks tulip's program up at most once through
 * FindTulip, sends each exec: program through ProgramProblem and stops at the first failure. The
 * helpers return a problem as text, with an empty string for none. Nothing is started here: the
 * answers hold for the file system and environment at the time of the call.
 */
#include "Commands/ProgramLookup.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace Arena {

namespace {

// Folders are ruled out separately because their execute permission means that they may be
// entered, which access reports as success.
bool IsExecutable(const std::filesystem::path& path) {
    return access(path.c_str(), X_OK) == 0 && !std::filesystem::is_directory(path);
}

/// The folders of PATH, in order; an empty entry is the working directory.
std::vector<std::filesystem::path> PathFolders() {
    const char* path = std::getenv("PATH");
    const std::string directories = path != nullptr ? path : "";
    std::vector<std::filesystem::path> folders;
    std::size_t start = 0;
    // The comparison includes the end so that a trailing empty entry counts: "/bin:" gives "/bin"
    // and then ".". An unset PATH is treated as an empty one and gives "." alone.
    while (start <= directories.size()) {
        const std::size_t end = std::min(directories.find(':', start), directories.size());
        const std::string directory = directories.substr(start, end - start);
        folders.emplace_back(directory.empty() ? "." : directory);
        start = end + 1;
    }
    return folders;
}

// Expects a name without a slash, as both callers make sure: joining an absolute path to a folder
// would discard the folder.
bool OnPath(const std::filesystem::path& name) {
    const std::vector<std::filesystem::path> folders = PathFolders();
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::filesystem::path& folder) { return IsExecutable(folder / name); });
}

/// The interpreter a script of this kind usually names, for the advice.
std::string UsualInterpreter(const std::filesystem::path& program) {
    const std::string extension = program.extension().string();
    if (extension == ".py") {
        return "#!/usr/bin/env python3";
    }
    if (extension == ".js" || extension == ".mjs") {
        return "#!/usr/bin/env node";
    }
    return extension == ".sh" ? "#!/bin/sh" : "#!/usr/bin/env INTERPRETER";
}

/// Why an executable file cannot be run, from its first bytes: it is neither
/// a program the kernel knows nor a script whose #! interpreter exists.
/// Empty when it looks runnable.
std::string FirstLineProblem(const std::filesystem::path& program) {
    std::ifstream file(program, std::ios::binary);
    std::string head(256, '\0');
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A file shorter than the buffer leaves the rest as zero bytes, so the text is cut to what was
    // read. A short read sets the end-of-file flag too, which is how the next check tells it from
    // a file that could not be read.
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, file.gcount())));
    if (!file.good() && !file.eof()) {
        return "";  // unreadable to the arena; the start says what it can
    }
    if (head.starts_with("\x7f" "ELF")) {
        return "";
    }
    if (!head.starts_with("#!")) {
        return "it has no #! line, so the system does not know what runs it: add one as its first line, such as " +
               UsualInterpreter(program);
    }
    // For "#!/bin/sh" and a newline at index 9 this takes 7 characters, "/bin/sh". Without a
    // newline the count becomes huge and substr stops at the end of the text.
    std::istringstream line(head.substr(2, head.find('\n') - 2));
    std::string interpreter;
    std::string argument;
    line >> interpreter >> argument;
    if (interpreter.empty()) {
        return "its #! line names no interpreter: write one, such as " + UsualInterpreter(program);
    }
    if (!IsExecutable(interpreter)) {
        return "its #! line names " + interpreter + ", which is not a program here: name an installed one, such as " +
               UsualInterpreter(program);
    }
    // env looks its argument up on PATH, so for "#!/usr/bin/env python3" it is python3 that must
    // be found. Arguments that are options or contain a slash are not looked up and pass as
    // runnable.
    if (std::filesystem::path(interpreter).filename() == "env" && !argument.empty() &&
        argument.find('/') == std::string::npos && !argument.starts_with('-') && !OnPath(argument)) {
        return "its #! line runs '" + argument + "', which is not on PATH: install it or name its full path";
    }
    return "";
}

/// Why `program` cannot be run, with what to do about it; empty when it can.
std::string ProgramProblem(const std::filesystem::path& program) {
    const std::string name = program.string();
    // A slash decides how the program is looked up, as in a shell: without one only PATH counts,
    // so a file in the working directory merely earns the hint to write ./ before it.
    if (name.find('/') == std::string::npos) {
        if (OnPath(program)) {
            return "";
        }
        if (std::filesystem::exists(program)) {
            return "no program '" + name + "' on PATH; did you mean exec:./" + name + "?";
        }
        return "no program '" + name + "' on PATH, and no such file here";
    }
    std::error_code code;
    const std::filesystem::file_status status = std::filesystem::status(program, code);
    if (!std::filesystem::exists(status)) {
        return "no such file";
    }
    // Asked before the execute check, which a folder would usually pass.
    if (std::filesystem::is_directory(status)) {
        return "it is a folder";
    }
    if (access(program.c_str(), X_OK) != 0) {
        return "it is not executable: chmod +x " + name;
    }
    return FirstLineProblem(program);
}

}  // namespace

std::optional<std::filesystem::path> FindTulip() {
    // A configured program that cannot be run gives nullopt and does not fall back to the places
    // below, so a mistyped setting is noticed. An empty value counts as unset.
    if (const char* configured = std::getenv("ARENA_TULIP"); configured != nullptr && *configured != '\0') {
        return IsExecutable(configured) ? std::optional<std::filesystem::path>(configured) : std::nullopt;
    }
    std::error_code code;
    // Gives the arena's own binary whatever the working directory is. If the link cannot be read
    // the folder is empty, and the check of `code` below keeps a tulip in the working directory
    // from being picked up.
    const std::filesystem::path here = std::filesystem::read_symlink("/proc/self/exe", code).parent_path();
    for (const std::filesystem::path& candidate : {here / "tulip", here / ".." / "Tulip" / "tulip"}) {
        if (!code && IsExecutable(candidate)) {
            return std::filesystem::weakly_canonical(candidate);
        }
    }
    return std::nullopt;
}

bool FindPrograms(const std::vector<BotSpec>& bots, const std::string& label, std::filesystem::path& tulip,
                  std::string& error) {
    for (const BotSpec& bot : bots) {
        // A path already in `tulip`, from the caller or from an earlier bot, is kept and not
        // looked up again.
        if (bot.kind == PlayerKind::TULIP && tulip.empty()) {
            const std::optional<std::filesystem::path> found = FindTulip();
            if (!found) {
                error = label + ": no tulip program beside the arena (ARENA_TULIP names another)";
                return false;
            }
            tulip = *found;
        }
        if (bot.kind != PlayerKind::EXEC) {
            continue;
        }
        if (const std::string problem = ProgramProblem(bot.program); !problem.empty()) {
            error = label + ": cannot run '" + bot.program.string() + "': " + problem;
            return false;
        }
    }
    return true;
}

}  // namespace Arena
