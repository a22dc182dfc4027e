/*
 * Keeps one TCP connection in m_socket, where -1 means none. Connect stores the callback and opens
 * the socket; Update then passes received bytes to that callback within the same call. Close
 * resets the descriptor, so the destructor may follow an earlier Close.
 */
#include "Marten/NetworkManager.h"

#include <cstdio>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace Marten {

NetworkManager::~NetworkManager() {
    Close();
}

bool NetworkManager::Connect(const char* host, const char* service, const AsyncRecvCallback& callback) {
    m_recvCallback = callback;
    Close();

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* result = nullptr;
    if (getaddrinfo(host, service, &hints, &result) != 0) {
        perror("getaddrinfo");
        return false;
    }

    // Only the first address is tried.
    const addrinfo& first = *result;
    m_socket = socket(first.ai_family, first.ai_socktype, first.ai_protocol);
    if (m_socket == -1) {
        perror("socket");
        freeaddrinfo(result);
        return false;
    }
    const int connected = connect(m_socket, first.ai_addr, first.ai_addrlen);
    // The address used above lies inside this list, so it is freed only after connect has read it.
    freeaddrinfo(result);
    if (connected == -1) {
        perror("connect");
        Close();
        return false;
    }
    // Set only after connecting: a non-blocking connect would return -1 while still in progress
    // and count as failed here.
    if (fcntl(m_socket, F_SETFL, O_NONBLOCK) != 0) {
        perror("fcntl");
        Close();
        return false;
    }
    return true;
}

void NetworkManager::Update() {
    HandleReceive();
}

void NetworkManager::HandleReceive() {
    if (m_socket == -1) {
        return;
    }
    const ssize_t received = recv(m_socket, m_recvBuffer.data(), kReadLimit, 0);
    // Nothing waiting gives -1 and a closed peer 0; neither reaches the callback, which sees
    // lengths from 1 to 16384.
    if (received > 0) {
        m_recvCallback(m_recvBuffer.data(), static_cast<int>(received));
    }
}

void NetworkManager::Send(const void* data, int length) {
    // MSG_NOSIGNAL: a server that has gone away must cost the bytes, not the process.
    if (send(m_socket, data, static_cast<size_t>(length), MSG_NOSIGNAL) == -1) {
        perror("send");
    }
}

void NetworkManager::Close() {
    if (m_socket != -1) {
        close(m_socket);
        m_socket = -1;
    }
}

}  // namespace Marten
