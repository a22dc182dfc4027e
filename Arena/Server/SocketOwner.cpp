#include "Server/SocketOwner.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace Arena {

namespace {

/// The inode of the socket whose local end is `peer` and remote end `local`,
/// from /proc/net/tcp, where addresses are the raw 32-bit value in hex and
/// ports are in host order.
std::optional<unsigned long> FindClientSocketInode(const sockaddr_in& peer, const sockaddr_in& local) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the column titles
    while (std::getline(table, line)) {
        unsigned int ownAddress = 0;
        unsigned int ownPort = 0;
        unsigned int remoteAddress = 0;
        unsigned int remotePort = 0;
        unsigned long inode = 0;
        if (std::sscanf(line.c_str(), " %*u: %8X:%4X %8X:%4X %*X %*X:%*X %*X:%*X %*X %*u %*u %lu", &ownAddress,
                        &ownPort, &remoteAddress, &remotePort, &inode) != 5) {
            continue;
        }
        // The roles are swapped: the client's own end is what the server sees as peer. Inode 0
        // marks a row with no open socket behind it.
        if (ownAddress == peer.sin_addr.s_addr && ownPort == ntohs(peer.sin_port) &&
            remoteAddress == local.sin_addr.s_addr && remotePort == ntohs(local.sin_port) && inode != 0) {
            return inode;
        }
    }
    return std::nullopt;
}

/// The text of /proc/PID/stat; empty once the process has gone, which it may
/// do between the open and the read (a stream would throw then).
std::string ReadStat(const std::filesystem::path& processDirectory) {
    const int file = open((processDirectory / "stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return {};
    }
    char buffer[4096];
    ssize_t got = -1;
    do {
        got = read(file, buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    close(file);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

std::optional<pid_t> ProcessGroupOf(const std::filesystem::path& processDirectory) {
    const std::string text = ReadStat(processDirectory);
    // The command name in parentheses may hold spaces; the fields after it do not.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(text.substr(close + 1));
    char state = 0;
    long parent = 0;
    long group = 0;
    if (!(fields >> state >> parent >> group)) {
        return std::nullopt;
    }
    return static_cast<pid_t>(group);
}

// A directory that cannot be opened, for lack of rights or because the process has gone, counts as
// not holding the socket.
bool HoldsSocket(const std::filesystem::path& processDirectory, const std::string& link) {
    std::error_code code;
    for (std::filesystem::directory_iterator entry(processDirectory / "fd", code), end; !code && entry != end;
         entry.increment(code)) {
        std::error_code readCode;
        if (std::filesystem::read_symlink(entry->path(), readCode).string() == link) {
            return true;
        }
    }
    return false;
}

}  // namespace

SocketOwner FindSocketOwner(const sockaddr_in& peer, const sockaddr_in& local, const std::vector<pid_t>& groups) {
    SocketOwner owner;
    const std::optional<unsigned long> inode = FindClientSocketInode(peer, local);
    if (!inode) {
        return owner;
    }
    // Set before the search, so known without a group means the socket is on this machine but was
    // not found in the groups asked about.
    owner.known = true;
    if (groups.empty()) {
        return owner;
    }
    const std::string link = "socket:[" + std::to_string(*inode) + "]";
    std::error_code code;
    for (std::filesystem::directory_iterator entry("/proc", code), end; !code && entry != end; entry.increment(code)) {
        const std::string name = entry->path().filename().string();
        // Only names made of digits are processes.
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        const std::optional<pid_t> group = ProcessGroupOf(entry->path());
        // The group is tested first, so descriptors are listed only for processes that could
        // match.
        if (group && std::find(groups.begin(), groups.end(), *group) != groups.end() &&
            HoldsSocket(entry->path(), link)) {
            owner.group = group;
            return owner;
        }
    }
    return owner;
}

}  // namespace Arena
