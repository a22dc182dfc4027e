#pragma once

// Opens a page in headless Chromium, kept off the network, and returns the
// document after its scripts ran: how the self-contained pages are tested.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport/FileText.h"

extern char** environ;

namespace TestSupport {

inline constexpr const char* kChromium = "/usr/bin/chromium";

/// The document Chromium printed for `page` opened at `#fragment` (none when
/// empty), or an empty string with `error` set when Chromium is missing, cannot
/// start, takes longer than `timeout` or prints nothing (its log then in
/// `error`). Its profile, the document and its log go to `workDirectory`. The
/// window is `windowWidth` pixels wide and 800 high.
inline std::string RenderInChromium(const std::filesystem::path& page, const std::filesystem::path& workDirectory,
                                    std::string& error, const std::string& fragment = "",
                                    std::chrono::seconds timeout = std::chrono::seconds(90), int windowWidth = 1280) {
    if (!std::filesystem::exists(kChromium)) {
        error = std::string(kChromium) + " is missing: the page tests need Chromium; run scripts/setup";
        return {};
    }
    // A fresh profile each time: a browser killed at its deadline may leave its profile locked.
    static std::atomic<int> runs{0};
    const std::filesystem::path profile = workDirectory / ("profile-" + std::to_string(runs++));
    const std::filesystem::path domFile = workDirectory / "dom.html";
    const std::filesystem::path logFile = workDirectory / "chromium.log";
    const std::vector<std::string> arguments = {
        kChromium,
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-crash-reporter",
        "--user-data-dir=" + profile.string(),
        "--window-size=" + std::to_string(windowWidth) + ",800",
        "--virtual-time-budget=2000",
        "--dump-dom",
        "file://" + std::filesystem::absolute(page).string() + (fragment.empty() ? "" : "#" + fragment),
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
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
        error = std::string("cannot start ") + kChromium + ": " + std::strerror(spawnError);
        return {};
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            error = "Chromium did not finish within " + std::to_string(timeout.count()) + " s";
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Helpers still running after the browser itself exited.
    kill(-pid, SIGKILL);
    std::string dom = ReadFile(domFile);
    if (dom.empty()) {
        error = "Chromium printed no document; its log:\n" + ReadFile(logFile);
    }
    return dom;
}

}  // namespace TestSupport
