#pragma once

namespace Arena {

/// Turns SIGINT, SIGTERM and SIGHUP (the terminal went away) into a flag the
/// arena checks between steps, and a descriptor that becomes readable at the
/// same moment, so a poll() wakes up.
/// Also ignores SIGPIPE: a bot that hangs up must never end the arena.
class StopSignal {
public:
    /// Installs the handlers; safe to call more than once.
    static void Install();
    /// Whether one of those signals arrived since Install.
    static bool Requested();
    /// The signal that arrived, 0 when none did.
    static int Signal();
    /// Readable once a signal arrived; -1 before Install.
    static int WakeDescriptor();
};

}  // namespace Arena
