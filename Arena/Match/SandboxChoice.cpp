/*
 * Settles how spawned bots are confined: silent when none is spawned, a plain notice when the
 * sandbox is turned off, otherwise the prepared settings or a refusal with its reason.
 */
#include "Match/SandboxChoice.h"

#include <unistd.h>

#include <system_error>

#include "Sandbox/SandboxProbe.h"

namespace Arena {

SandboxChoice ChooseSandbox(bool wanted, bool anySpawned) {
    SandboxChoice choice;
    if (!anySpawned) {
        return choice;
    }
    if (!wanted) {
        choice.message = "Sandbox: OFF (--no-sandbox): spawned bots run with the arena's own rights";
        return choice;
    }
    std::error_code code;
    // On Linux this link leads to the running program, so the arena's own path is found wherever
    // it was started from.
    const std::filesystem::path arena = std::filesystem::read_symlink("/proc/self/exe", code);
    std::string error;
    choice.settings = PrepareSandbox(arena, error);
    if (!choice.settings) {
        choice.refused = true;
        choice.message = error;
        return choice;
    }
    choice.message = "Sandbox: on; spawned bots run " +
                     (choice.settings->user ? "as the user " + choice.settings->user->name + ", " : std::string()) +
                     "each alone with its folder and its connection";
    return choice;
}

}  // namespace Arena
