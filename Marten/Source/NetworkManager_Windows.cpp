#include "Marten/NetworkManager.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <iostream>

// Winsock is started exactly while m_socket holds a socket: every path that
// gives the socket up also calls WSACleanup once, through Close().

namespace Marten {

NetworkManager::~NetworkManager() {
    Close();
}

bool NetworkManager::Connect(const char* host, const char* service, const AsyncRecvCallback& callback) {
    m_recvCallback = callback;
    Close();
    m_canSend = false;
    m_sendQueueLength = 0;
    m_sendQueueOverflowed = false;

    if (WSAStartup(MAKEWORD(2, 2), &m_wsaData) != 0) {
        return false;
    }

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* result = nullptr;
    if (getaddrinfo(host, service, &hints, &result) != 0) {
        WSACleanup();
        return false;
    }

    // Only the first address is tried.
    const addrinfo& first = *result;
    m_socket = socket(first.ai_family, first.ai_socktype, first.ai_protocol);
    if (m_socket == INVALID_SOCKET) {
        freeaddrinfo(result);
        WSACleanup();
        return false;
    }
    const int connected = connect(m_socket, first.ai_addr, static_cast<int>(first.ai_addrlen));
    freeaddrinfo(result);
    if (connected == SOCKET_ERROR) {
        std::cout << "Unable to connect to server!" << std::endl;
        Close();
        return false;
    }

    // Selecting events also makes the socket non-blocking.
    m_event = WSACreateEvent();
    if (m_event == WSA_INVALID_EVENT || WSAEventSelect(m_socket, m_event, FD_READ | FD_WRITE) == SOCKET_ERROR) {
        Close();
        return false;
    }
    return true;
}

void NetworkManager::Update() {
    if (m_socket == INVALID_SOCKET) {
        return;
    }
    WSANETWORKEVENTS events{};
    if (WSAEnumNetworkEvents(m_socket, m_event, &events) == SOCKET_ERROR) {
        return;
    }
    if ((events.lNetworkEvents & FD_READ) != 0) {
        HandleReceive();
    }
    if ((events.lNetworkEvents & FD_WRITE) != 0) {
        // Winsock signals writable again after every would-block; the queue
        // only ever holds bytes before the first notification.
        m_canSend = true;
        if (m_sendQueueLength > 0) {
            Send(m_sendQueue.data(), m_sendQueueLength);
        }
        m_sendQueueLength = 0;
    }
}

void NetworkManager::HandleReceive() {
    const int received = recv(m_socket, m_recvBuffer.data(), kReadLimit, 0);
    if (received > 0) {
        m_recvCallback(m_recvBuffer.data(), received);
    }
}

void NetworkManager::Send(const void* data, int length) {
    assert(length >= 0);
    assert(data != nullptr || length == 0);
    if (!m_canSend) {
        // Until the socket is writable the bytes wait here, in order; what
        // does not fit is dropped rather than written past the queue.
        const int kept = std::min(length, kSendQueueCapacity - m_sendQueueLength);
        if (kept > 0) {
            std::memcpy(m_sendQueue.data() + m_sendQueueLength, data, static_cast<std::size_t>(kept));
            m_sendQueueLength += kept;
        }
        if (kept < length && !m_sendQueueOverflowed) {
            m_sendQueueOverflowed = true;
            std::cout << "Send queue full: " << length - kept << " bytes dropped before the connection became writable"
                      << std::endl;
        }
        return;
    }
    if (send(m_socket, static_cast<const char*>(data), length, 0) == SOCKET_ERROR &&
        WSAGetLastError() == WSAEWOULDBLOCK) {
        // The bytes of this call are lost; waiting until the socket is
        // signalled again gives the next call room to go out.
        WSAWaitForMultipleEvents(1, &m_event, FALSE, WSA_INFINITE, FALSE);
    }
}

void NetworkManager::Close() {
    if (m_socket == INVALID_SOCKET) {
        return;
    }
    closesocket(m_socket);
    m_socket = INVALID_SOCKET;
    if (m_event != WSA_INVALID_EVENT) {
        WSACloseEvent(m_event);
        m_event = WSA_INVALID_EVENT;
    }
    WSACleanup();
}

}  // namespace Marten
