#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace Arena {

/// Carries the bot's connections out of a sandbox with no network: it
/// listens inside on the arena's own address; for each connection the bot
/// makes it sends CONNECT over the warden channel, and copies bytes both ways
/// between that connection and the socket the keeper answers with, connected
/// to the arena outside. Nothing blocks, buffers are bounded per direction
/// (a side is not read while its buffer toward the other is full), and what
/// arrives is written on at once.
class Relay {
public:
    /// Bytes held per direction of one connection.
    static constexpr std::size_t kBufferBytes = 64 * 1024;
    /// Connections open or waiting for an answer at once; one more is closed at once.
    static constexpr std::size_t kMaxConnections = 64;

    /// `channel`: the warden channel, where CONNECT goes.
    explicit Relay(int channel);
    /// Closes every socket.
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    /// Listens on `address`; false with errno set when it cannot.
    bool Listen(const sockaddr* address, socklen_t length);

    /// Appends what the relay waits for to `descriptors`...
    void AddPollDescriptors(std::vector<pollfd>& descriptors);
    /// ...and, after the poll, acts on what it found there.
    void HandlePoll(const std::vector<pollfd>& descriptors);

    /// The keeper's answer to the oldest CONNECT still unanswered: `outside`,
    /// a socket connected to the arena, which the relay takes over; or -1 when
    /// the arena refused, and the bot's connection is closed. An answer that
    /// nothing waits for is closed.
    void Answer(int outside);

private:
    struct Connection;

    void Accept();

    int m_channel;
    int m_listener = -1;
    std::size_t m_listenerIndex = 0;  ///< where the listener stands in the poll set
    std::vector<std::unique_ptr<Connection>> m_connections;  ///< in the order of their CONNECT
};

}  // namespace Arena
