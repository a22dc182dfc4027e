#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <optional>
#include <vector>

namespace Arena {

/// Which process group holds the client end of a connection.
struct SocketOwner {
    bool known = false;          ///< false when /proc could not tell (another network namespace, no /proc)
    std::optional<pid_t> group;  ///< the group among those asked about, if one holds it
};

/// Finds which of the given process groups holds the client end of a TCP
/// connection accepted on this machine, by reading /proc. `peer` and `local` are
/// the accepted socket's addresses.
SocketOwner FindSocketOwner(const sockaddr_in& peer, const sockaddr_in& local, const std::vector<pid_t>& groups);

}  // namespace Arena
