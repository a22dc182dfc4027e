#pragma once

// Opens a page in headless Chromium, kept off the network, and returns the
// document after its scripts ran: how the self-contained pages are tested.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace TestSupport {

inline constexpr const char* kChromium = "/usr/bin/chromium";

/// The document Chromium printed, or an empty string with `error` set when
/// Chromium is missing, cannot start or takes longer than `timeout`.
inline std::string RenderInChromium(const std::filesystem::path& page, const std::filesystem::path& workDirectory,
                                    std::string& error, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    if (!std::filesystem::exists(kChromium)) {
        error = std::string(kChromium) + " is missing: run scripts/setup";
        return {};
    }
    const std::filesystem::path domFile = workDirectory / "dom.html";
    const std::vector<std::string> arguments = {
        kChromium,
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-crash-reporter",
        "--user-data-dir=" + (workDirectory / "profile").string(),
        "--window-size=1280,800",
        "--virtual-time-budget=2000",
        "--dump-dom",
        "file://" + std::filesystem::absolute(page).string(),
    };
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, domFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Its own process group, so a hung browser goes away with all its helpers.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const int spawnError = posix_spawn(&pid, kChromium, &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawnError != 0) {
        error = "cannot start Chromium";
        return {};
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            error = "Chromium did not finish in time";
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-pid, SIGKILL);
    std::ifstream dom(domFile, std::ios::binary);
    return {std::istreambuf_iterator<char>(dom), std::istreambuf_iterator<char>()};
}

}  // namespace TestSupport
