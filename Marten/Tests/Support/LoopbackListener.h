/*
 * Plays the server side of a TCP connection inside a test. The constructor binds and listens, so a
 * client may connect as soon as it returns, even before Accept is called. Accept takes one waiting
 * client, and the sending and reading methods then work on that peer's socket, so they need a
 * successful Accept first. The object owns both descriptors and closes them when it is destroyed.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

/// A TCP listener on a loopback address for tests, with one accepted peer.
/// Port 0 takes a free port; Port() tells which.
class LoopbackListener {
public:
    explicit LoopbackListener(const std::string& host = "127.0.0.1", int port = 0) {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        // Lets a fixed port be bound again while connections of an earlier listener are still in
        // TIME_WAIT.
        setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, host.c_str(), &address.sin_addr);
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(m_listener, 8) != 0) {
            // A destructor does not run for an object whose constructor throws, so the socket is
            // closed here.
            close(m_listener);
            throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
        }
        socklen_t length = sizeof(address);
        // With port 0 the system picks the port during bind, so the real number has to be read
        // back.
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~LoopbackListener() {
        if (m_peer != -1)
            close(m_peer);
        close(m_listener);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int Port() const { return m_port; }
    std::string PortText() const { return std::to_string(m_port); }

    /// Waits up to `timeout` for a client; true when one was accepted.
    bool Accept(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        pollfd waiting{m_listener, POLLIN, 0};
        // poll gives 0 on a timeout and -1 on an error; both count as no client. Without it accept
        // would block with no limit.
        if (poll(&waiting, 1, static_cast<int>(timeout.count())) != 1)
            return false;
        m_peer = accept(m_listener, nullptr, nullptr);
        return m_peer != -1;
    }

    /// Sends all of `text` to the accepted peer.
    void Send(const std::string& text) {
        std::size_t sent = 0;
        while (sent < text.size()) {
            // send may take only part of the text, so the loop goes on from what was taken.
            // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that
            // would end the test program.
            const ssize_t n = send(m_peer, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                throw std::runtime_error("send to peer failed");
            sent += static_cast<std::size_t>(n);
        }
    }

    /// Reads until `count` bytes arrived, the peer closed, or `timeout` passed.
    std::string Receive(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::string received;
        // One deadline covers the whole call, so a peer that trickles bytes cannot stretch the
        // wait.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (received.size() < count) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd waiting{m_peer, POLLIN, 0};
            if (poll(&waiting, 1, static_cast<int>(left.count())) != 1)
                break;
            char buffer[4096];
            // Asks for no more than is still missing, so later bytes stay in the socket for the
            // next read: for a count of 5000, at most 4096 and then, if those all came, at most
            // 904.
            const ssize_t n = recv(m_peer, buffer, std::min(sizeof(buffer), count - received.size()), 0);
            if (n <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(n));
        }
        return received;
    }

    /// Everything that arrives within `quiet` of silence, without waiting longer.
    std::string ReceiveAvailable(std::chrono::milliseconds quiet = std::chrono::milliseconds(50)) {
        std::string received;
        for (;;) {
            pollfd waiting{m_peer, POLLIN, 0};
            // The silence is timed anew after each chunk.
            if (poll(&waiting, 1, static_cast<int>(quiet.count())) != 1)
                return received;
            char buffer[4096];
            const ssize_t n = recv(m_peer, buffer, sizeof(buffer), 0);
            if (n <= 0)
                return received;
            received.append(buffer, static_cast<std::size_t>(n));
        }
    }

    void ClosePeer() {
        if (m_peer != -1)
            close(m_peer);
        // Keeps the destructor from closing the same descriptor number again.
        m_peer = -1;
    }

private:
    int m_listener = -1;
    int m_peer = -1;
    int m_port = 0;
};
