#include "Sandbox/Relay.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Sandbox/WardenChannel.h"

namespace Arena {

namespace {

// Connections taken from the listener per poll: the rest wait for the next
// one, so that a flood of connections cannot starve the copying.
constexpr int kAcceptsPerPoll = 16;

void MakeFast(int socket) {
    fcntl(socket, F_SETFL, fcntl(socket, F_GETFL) | O_NONBLOCK);
    // A relayed line must not wait for the acknowledgement of the one before.
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool WouldBlock() {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

/// The bytes going one way, from `from` to `to`.
struct Direction {
    std::unique_ptr<char[]> buffer = std::make_unique<char[]>(Relay::kBufferBytes);
    std::size_t begin = 0;
    std::size_t end = 0;
    bool sourceEnded = false;  ///< the source sent its end; the rest is still written
    bool shutDown = false;     ///< the end was passed on

    bool Full() const { return end - begin == Relay::kBufferBytes; }
    bool Holding() const { return end > begin; }
    bool WantsInput() const { return !sourceEnded && !Full(); }

    /// False when the connection failed.
    bool Read(int from) {
        if (end == Relay::kBufferBytes && begin > 0) {
            std::memmove(buffer.get(), buffer.get() + begin, end - begin);
            end -= begin;
            begin = 0;
        }
        const ssize_t got = recv(from, buffer.get() + end, Relay::kBufferBytes - end, 0);
        if (got > 0) {
            end += static_cast<std::size_t>(got);
        } else if (got == 0) {
            sourceEnded = true;
        } else if (!WouldBlock()) {
            return false;
        }
        return true;
    }

    /// False when the connection failed.
    bool Write(int to) {
        if (Holding()) {
            const ssize_t sent = send(to, buffer.get() + begin, end - begin, MSG_NOSIGNAL);
            if (sent > 0) {
                begin += static_cast<std::size_t>(sent);
            } else if (sent < 0 && !WouldBlock()) {
                return false;
            }
            if (begin == end) {
                begin = end = 0;
            }
        }
        if (sourceEnded && !Holding() && !shutDown) {
            shutDown = true;
            return shutdown(to, SHUT_WR) == 0 || errno == ENOTCONN;
        }
        return true;
    }
};

}  // namespace

struct Relay::Connection {
    int inside = -1;
    int outside = -1;  ///< -1 until the keeper answered
    Direction toOutside;
    Direction toInside;
    bool polled = false;  ///< in the last poll set, at these places
    std::size_t insideIndex = 0;
    std::size_t outsideIndex = 0;

    ~Connection() {
        for (const int socket : {inside, outside}) {
            if (socket >= 0) {
                close(socket);
            }
        }
    }

    bool Finished() const { return toOutside.shutDown && toInside.shutDown; }

    /// One side's poll entry: what it waits for, or nothing at all (-1), since
    /// a hung-up socket would otherwise wake every poll.
    static pollfd Entry(int socket, const Direction& from, const Direction& to) {
        const short events = static_cast<short>((from.WantsInput() ? POLLIN : 0) | (to.Holding() ? POLLOUT : 0));
        return {events != 0 ? socket : -1, events, 0};
    }

    /// False when the connection failed and must be closed.
    bool Handle(short insideEvents, short outsideEvents) {
        const short readable = POLLIN | POLLHUP | POLLERR;
        if ((insideEvents & readable) != 0 && !toOutside.Read(inside)) {
            return false;
        }
        if ((outsideEvents & readable) != 0 && !toInside.Read(outside)) {
            return false;
        }
        // Written at once rather than at the next poll: no wait is added.
        return toOutside.Write(outside) && toInside.Write(inside);
    }
};

Relay::Relay(int channel) : m_channel(channel) {}

Relay::~Relay() {
    if (m_listener >= 0) {
        close(m_listener);
    }
}

bool Relay::Listen(const sockaddr* address, socklen_t length) {
    m_listener = socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_listener < 0) {
        return false;
    }
    const int on = 1;
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(m_listener, address, length) != 0 || listen(m_listener, SOMAXCONN) != 0) {
        const int error = errno;
        close(m_listener);
        m_listener = -1;
        errno = error;
        return false;
    }
    return true;
}

void Relay::AddPollDescriptors(std::vector<pollfd>& descriptors) {
    m_listenerIndex = descriptors.size();
    descriptors.push_back({m_listener, POLLIN, 0});
    for (const std::unique_ptr<Connection>& connection : m_connections) {
        // The bot's bytes wait in its socket until the arena's side is there.
        connection->polled = connection->outside >= 0;
        if (!connection->polled) {
            continue;
        }
        connection->insideIndex = descriptors.size();
        descriptors.push_back(Connection::Entry(connection->inside, connection->toOutside, connection->toInside));
        connection->outsideIndex = descriptors.size();
        descriptors.push_back(Connection::Entry(connection->outside, connection->toInside, connection->toOutside));
    }
}

void Relay::HandlePoll(const std::vector<pollfd>& descriptors) {
    std::erase_if(m_connections, [&](const std::unique_ptr<Connection>& connection) {
        if (!connection->polled) {
            return false;
        }
        const short insideEvents = descriptors[connection->insideIndex].revents;
        const short outsideEvents = descriptors[connection->outsideIndex].revents;
        if (insideEvents == 0 && outsideEvents == 0) {
            return false;
        }
        return !connection->Handle(insideEvents, outsideEvents) || connection->Finished();
    });
    if ((descriptors[m_listenerIndex].revents & POLLIN) != 0) {
        Accept();
    }
}

void Relay::Accept() {
    for (int count = 0; count < kAcceptsPerPoll; ++count) {
        const int inside = accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (inside < 0) {
            return;
        }
        if (m_connections.size() >= kMaxConnections ||
            !SendWardenMessage(m_channel, {WardenMessageKind::CONNECT, WardenLimit::NONE, 0})) {
            close(inside);
            continue;
        }
        MakeFast(inside);
        auto connection = std::make_unique<Connection>();
        connection->inside = inside;
        m_connections.push_back(std::move(connection));
    }
}

void Relay::Answer(int outside) {
    const auto waiting = std::find_if(m_connections.begin(), m_connections.end(),
                                      [](const std::unique_ptr<Connection>& connection) { return connection->outside < 0; });
    if (waiting == m_connections.end()) {
        if (outside >= 0) {
            close(outside);
        }
        return;
    }
    if (outside < 0) {
        m_connections.erase(waiting);
        return;
    }
    Connection& connection = **waiting;
    connection.outside = outside;
    MakeFast(outside);
    // The bot may have written already: pass it on without waiting for a poll.
    if (!connection.Handle(POLLIN, POLLIN) || connection.Finished()) {
        m_connections.erase(waiting);
    }
}

}  // namespace Arena
