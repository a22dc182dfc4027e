#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Arena {

/// The warden's command line:
///   arena-warden --listen=HOST:PORT --processes=N --memory=BYTES
///       --disk-bytes=BYTES --disk-files=N --cpu=MILLICORES [--measure=DIR]...
///       -- PROGRAM [ARG...]
/// HOST is a numeric IPv4 or IPv6 address, the latter bracketed or not
/// ("[::1]:54321", "::1:54321").
struct WardenOptions {
    sockaddr_storage listen{};  ///< where the bot connects inside the sandbox
    socklen_t listenLength = 0;
    int processes = 0;                 ///< the bot's processes and threads at once
    std::uint64_t memoryBytes = 0;     ///< resident memory of all its processes together
    std::uint64_t diskBytes = 0;       ///< allocated bytes in the measured folders together
    std::uint64_t diskFiles = 0;       ///< entries in the measured folders together
    int cpuMillicores = 0;             ///< thousandths of a core on average; 0: no throttle
    std::vector<std::string> measured;  ///< folders whose disk use is counted
    std::vector<std::string> command;   ///< the program and its arguments
};

/// Reads the command line after the program's name. False with a one-line
/// `error` naming the first option that is missing, unknown or out of range.
bool ParseWardenOptions(const std::vector<std::string>& arguments, WardenOptions& options, std::string& error);

}  // namespace Arena
