#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#endif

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
#ifdef _WIN32
    /// Bytes read by one receive.
    static constexpr int kReadLimit = 262144;
    /// Bytes that can wait for the socket's first writable notification.
    static constexpr int kSendQueueCapacity = 262144;
#else
    /// Bytes read by one receive.
    static constexpr int kReadLimit = 16384;
#endif

    NetworkManager() = default;
    ~NetworkManager();
    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    /// Connects (blocking) to the first address `host`/`service` resolves to,
    /// then switches the socket to non-blocking mode. On failure returns
    /// false; on Linux the failing call's error goes to standard error, on
    /// Windows a refused connection prints "Unable to connect to server!" on
    /// standard output.
    bool Connect(const char* host, const char* service, const AsyncRecvCallback& callback);
    /// One non-blocking receive; hands what arrived, if anything, to the
    /// callback. On Windows it also sends what was queued once the socket
    /// first becomes writable.
    void Update();
    /// Sends `length` bytes. Linux: a failure is printed on standard error and
    /// the bytes are dropped. Windows: until the socket is first writable the
    /// bytes are queued (up to kSendQueueCapacity; the excess is dropped and
    /// reported once); afterwards a full socket buffer makes it wait until the
    /// socket is signalled again, and the bytes of that call are dropped.
    void Send(const void* data, int length);
    /// Closes the connection (on Windows also its event object and Winsock);
    /// safe to call when not connected.
    void Close();

private:
    void HandleReceive();

#ifdef _WIN32
    SOCKET m_socket = INVALID_SOCKET;
    WSADATA m_wsaData{};
    WSAEVENT m_event = WSA_INVALID_EVENT;
    AsyncRecvCallback m_recvCallback;
    int m_sendQueueLength = 0;
    // One byte more than a read may fill, so the byte after any chunk is writable.
    std::array<char, kReadLimit + 1> m_recvBuffer{};
    std::array<char, kSendQueueCapacity> m_sendQueue{};
    bool m_canSend = false;
    // Set by the first drop, so a full queue is reported once, not per call.
    bool m_sendQueueOverflowed = false;
#else
    int m_socket = -1;
    AsyncRecvCallback m_recvCallback;
    // One byte more than a read may fill, so the byte after any chunk is writable.
    std::array<char, kReadLimit + 1> m_recvBuffer{};
#endif
};

}  // namespace Marten
