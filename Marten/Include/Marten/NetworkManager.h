#pragma once

#include <array>
#include <functional>

namespace Marten {

/// Receives one chunk: `data` points at the received bytes, `length` (at
/// least 1) counts them. The bytes live only during the call; the callee may
/// modify them and may write one byte at data[length].
using AsyncRecvCallback = std::function<void(char*, int)>;

/// A TCP client for one server connection, polled without blocking from the
/// main loop. It knows nothing of what is spoken over the connection.
class NetworkManager {
public:
    /// Bytes read by one receive.
    static constexpr int kReadLimit = 16384;

    NetworkManager() = default;
    ~NetworkManager();
    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    /// Connects (blocking) to the first address `host`/`service` resolves to,
    /// then switches the socket to non-blocking mode. On failure prints the
    /// failing call's error on standard error and returns false.
    bool Connect(const char* host, const char* service, const AsyncRecvCallback& callback);
    /// One non-blocking receive; hands what arrived, if anything, to the callback.
    void Update();
    /// Sends `length` bytes; a failure is printed on standard error and the bytes are dropped.
    void Send(const void* data, int length);
    /// Closes the connection; safe to call when not connected.
    void Close();

private:
    void HandleReceive();

    int m_socket = -1;
    AsyncRecvCallback m_recvCallback;
    // One byte more than a read may fill, so the byte after any chunk is writable.
    std::array<char, kReadLimit + 1> m_recvBuffer{};
};

}  // namespace Marten
