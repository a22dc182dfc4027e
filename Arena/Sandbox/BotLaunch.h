#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace Arena {

/// Forks and executes the bot: `command` is the program and its arguments,
/// looked up on PATH when the program has no '/'. The child starts with
/// every signal at its default and none blocked, no core files, and at most
/// `maxProcesses` processes and threads of its user at once (the caller
/// counts as one of them when it shares the user and user namespace). It
/// inherits the environment and every descriptor not marked close-on-exec.
/// Returns the bot's pid once the exec succeeded; -1 with `error` set to the
/// errno of the fork or the exec that failed (the child then has ended and
/// is left for the caller to reap).
pid_t LaunchBot(const std::vector<std::string>& command, int maxProcesses, int& error);

}  // namespace Arena
