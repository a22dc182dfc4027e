#pragma once

// Helpers for tests that talk to an arena over loopback sockets and read
// the files it writes.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport/FileText.h"
#include "Support/TempDirectory.h"

namespace ArenaTest {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using TestSupport::ReadFile;
using TestSupport::WriteFile;

/// A blocking test client with deadlines on every read.
class TestClient {
public:
    /// `receiveBuffer` > 0 shrinks the socket's receive buffer before connecting.
    TestClient(const std::string& host, int port, int receiveBuffer = 0) {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0) {
            setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, host.c_str(), &address.sin_addr);
        if (connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(m_socket);
            throw std::runtime_error("cannot connect to " + host + ":" + std::to_string(port));
        }
    }
    ~TestClient() { Close(); }
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    /// The client's own address: what the server sees as its peer.
    sockaddr_in LocalAddress() const {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        return address;
    }

    void Close() {
        if (m_socket >= 0) {
            close(m_socket);
            m_socket = -1;
        }
    }

    /// False when the connection is gone.
    bool Send(const std::string& text) {
        std::size_t sent = 0;
        while (sent < text.size()) {
            const ssize_t n = send(m_socket, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    /// The next message: the bytes up to and including the next "ENDMAP\n" or
    /// "ENDOFROUND\n" line. std::nullopt when the arena closed the connection or
    /// nothing complete came in time.
    std::optional<std::string> NextMessage(std::chrono::milliseconds timeout = 30s) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            std::size_t end = std::string::npos;
            for (const std::string marker : {"ENDMAP\n", "ENDOFROUND\n"}) {
                const std::size_t at = FindLine(marker);
                if (at != std::string::npos) {
                    end = std::min(end, at + marker.size());
                }
            }
            if (end != std::string::npos) {
                std::string message = m_buffer.substr(0, end);
                m_buffer.erase(0, end);
                return message;
            }
            if (!Fill(deadline)) {
                return std::nullopt;
            }
        }
    }

    /// Waits until the arena closes the connection; true when it did in time.
    /// Everything received meanwhile is kept for NextMessage.
    bool WaitForClose(std::chrono::milliseconds timeout = 30s) {
        const auto deadline = Clock::now() + timeout;
        while (Fill(deadline)) {
        }
        return m_closed;
    }

    bool Closed() const { return m_closed; }

private:
    /// Where a line equal to `line` starts in the buffer, npos when there is none.
    std::size_t FindLine(const std::string& line) const {
        for (std::size_t at = m_buffer.find(line); at != std::string::npos; at = m_buffer.find(line, at + 1)) {
            if (at == 0 || m_buffer[at - 1] == '\n') {
                return at;
            }
        }
        return std::string::npos;
    }

    bool Fill(Clock::time_point deadline) {
        if (m_closed) {
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd waiting{m_socket, POLLIN, 0};
        if (left <= 0 || poll(&waiting, 1, static_cast<int>(left)) != 1) {
            return false;
        }
        char chunk[65536];
        const ssize_t n = recv(m_socket, chunk, sizeof chunk, 0);
        if (n <= 0) {
            m_closed = true;
            return false;
        }
        m_buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int m_socket = -1;
    std::string m_buffer;
    bool m_closed = false;
};

}  // namespace ArenaTest
