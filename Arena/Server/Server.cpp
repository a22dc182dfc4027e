/*
 * Runs the network side in one thread: the caller loops on Poll, which waits on the sockets, cuts
 * what clients send into lines, sends queued output, takes in new connections and reports it all
 * as events. A client removed for a broken limit or a failed connection goes through Drop, which
 * erases it and queues a DISCONNECTED event for Poll to deliver. Send writes at once and leaves
 * the rest to later Polls. Listen must succeed before anyone can connect, MarkNamed must follow a
 * client's naming, and StartTick must be called each tick to renew the input budgets.
 */
#include "Server/Server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

namespace Arena {

namespace {

// Deep enough that a flood of connections from one bot still leaves a place
// in the queue for another bot's.
constexpr int kListenBacklog = SOMAXCONN;
constexpr std::size_t kReadChunk = 16 * 1024;
constexpr int kSendBufferBytes = 256 * 1024;

// Rounds up, so 0.2 ms left becomes 1 and poll() does not return just short of the deadline and
// spin on zero timeouts. A past deadline gives 0. The cap of one minute keeps the cast in range,
// so a distant deadline is reached over several waits.
int MillisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

}  // namespace

std::string DescribeDisconnect(DisconnectReason reason, const ServerLimits& limits) {
    switch (reason) {
        case DisconnectReason::CLOSED:
            return "closed the connection";
        case DisconnectReason::CONNECTION_ERROR:
            return "connection failed";
        case DisconnectReason::LINE_TOO_LONG:
            return "sent a line over the length limit";
        case DisconnectReason::TICK_INPUT_TOO_LARGE:
            return "sent more than allowed in one tick";
        case DisconnectReason::OUTPUT_BACKLOG:
            return "does not read what it is sent";
        case DisconnectReason::NO_NAME: {
            std::ostringstream text;
            // Counting in double keeps fractions: a timeout of 2500 ms reads "2.5 s".
            text << "never sent NAME within " << std::chrono::duration<double>(limits.nameTimeout).count() << " s";
            return text.str();
        }
        case DisconnectReason::NO_ROOM:
            return "had not sent NAME when the connections were full";
    }
    return "disconnected";
}

Server::Server(const ServerLimits& limits) : m_limits(limits) {}

// The wake descriptor is left open because the server does not own it.
Server::~Server() {
    for (auto& [id, client] : m_clients) {
        close(client.descriptor);
    }
    if (m_parked) {
        close(m_parked->descriptor);
    }
    if (m_listener >= 0) {
        close(m_listener);
    }
}

bool Server::Listen(const std::string& host, std::uint16_t port, std::string& error) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // Takes only dotted numeric addresses; a host name such as "localhost" fails here.
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        error = "not an IPv4 address: " + host;
        return false;
    }
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        error = std::string("cannot create a socket: ") + std::strerror(errno);
        return false;
    }
    // Lets a new match take the port at once while connections of the last
    // one are still in TIME_WAIT; two listeners on one port still fail.
    const int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, kListenBacklog) != 0) {
        error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + std::strerror(errno);
        close(listener);
        return false;
    }
    // Asks the kernel for the port it really bound, which differs from the argument when that was
    // 0.
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);
    m_listener = listener;
    m_port = ntohs(bound.sin_port);
    return true;
}

void Server::Poll(Clock::time_point deadline, std::vector<ServerEvent>& events) {
    // Drops noticed since the last Poll, such as one made by Send, are handed over without
    // waiting. This path touches no socket and does not count as a poll in m_polls.
    if (!m_pendingEvents.empty()) {
        events.insert(events.end(), m_pendingEvents.begin(), m_pendingEvents.end());
        m_pendingEvents.clear();
        return;
    }
    ++m_polls;
    // The wait ends at the caller's deadline or at the first moment an unnamed client could be
    // removed. With the default limits that is 5 s after it connected, or 100 ms while a newcomer
    // is parked.
    Clock::time_point wakeAt = deadline;
    for (const auto& [id, client] : m_clients) {
        if (!client.named) {
            // A waiting newcomer may take this one's place once its chance is over.
            wakeAt = std::min(wakeAt, client.connectedAt + (m_parked ? m_limits.namingChance : m_limits.nameTimeout));
        }
    }

    // The order matters: the listener, if open, is at index 0, where the Accept check below looks
    // for it. Clients start at firstClient, in step with ids.
    std::vector<pollfd> descriptors;
    std::vector<ClientId> ids;
    if (m_listener >= 0) {
        descriptors.push_back({m_listener, POLLIN, 0});
    }
    // Its readiness only ends the wait. Nothing here reads from it, so as long as it stays
    // readable, poll() returns at once.
    if (m_wakeDescriptor >= 0) {
        descriptors.push_back({m_wakeDescriptor, POLLIN, 0});
    }
    const std::size_t firstClient = descriptors.size();
    for (const auto& [id, client] : m_clients) {
        // POLLOUT is asked for only while output waits; an idle socket is nearly always writable
        // and would end every wait at once.
        const short wanted = static_cast<short>(POLLIN | (client.outputOffset < client.output.size() ? POLLOUT : 0));
        descriptors.push_back({client.descriptor, wanted, 0});
        ids.push_back(id);
    }

    const int ready = poll(descriptors.data(), descriptors.size(), MillisecondsUntil(wakeAt));
    if (ready < 0) {
        return;  // EINTR: the caller looks at its clock and its interrupt flag
    }

    for (std::size_t index = 0; index < ids.size(); ++index) {
        const short happened = descriptors[firstClient + index].revents;
        if (happened == 0) {
            continue;
        }
        const auto found = m_clients.find(ids[index]);
        if (found == m_clients.end()) {
            continue;
        }
        Client& client = found->second;
        // A failed Write has erased the client, so the reference is dead and Read must not follow.
        if ((happened & POLLOUT) != 0 && !Write(ids[index], client)) {
            continue;
        }
        // Hang-ups and errors also go to Read: recv() first yields the bytes still buffered, then
        // the end or the error that decides the reason for the drop.
        if ((happened & (POLLIN | POLLHUP | POLLERR)) != 0) {
            Read(ids[index], client, events);
        }
    }
    // Comes after the reads, so that MakeRoom can tell which clients sent a line in this very
    // Poll. A parked newcomer is tried again even when the listener has nothing new.
    if (m_listener >= 0 && (m_parked || (descriptors[0].revents & POLLIN) != 0)) {
        Accept(events);
    }

    const Clock::time_point now = Clock::now();
    // Collected first, because Drop erases from the map this loop walks.
    std::vector<ClientId> silent;
    for (const auto& [id, client] : m_clients) {
        if (!client.named && now >= client.connectedAt + m_limits.nameTimeout) {
            silent.push_back(id);
        }
    }
    for (const ClientId id : silent) {
        Drop(id, DisconnectReason::NO_NAME);
    }
    // Added last, so the lines a client sent in this round come before its DISCONNECTED event.
    events.insert(events.end(), m_pendingEvents.begin(), m_pendingEvents.end());
    m_pendingEvents.clear();
}

// The parked connection goes first, which keeps the order of arrival. While it waits, nothing more
// is accepted and later ones stay in the kernel's queue. Otherwise the loop runs until accept4()
// fails, which needs the listener to be non-blocking.
void Server::Accept(std::vector<ServerEvent>& events) {
    if (m_parked && !Admit(*m_parked, events)) {
        return;
    }
    // Admit has by now either closed the descriptor or given it to a client, so forgetting it here
    // leaks nothing.
    m_parked.reset();
    for (;;) {
        Parked parked;
        socklen_t length = sizeof parked.peer;
        parked.descriptor =
            accept4(m_listener, reinterpret_cast<sockaddr*>(&parked.peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (parked.descriptor < 0) {
            return;  // EAGAIN once the queue is empty; other errors concern only that one connection
        }
        if (!Admit(parked, events)) {
            m_parked = parked;
            return;
        }
    }
}

// On true the descriptor belongs to m_clients or is closed; on false the caller still owns it and
// must keep it.
bool Server::Admit(const Parked& parked, std::vector<ServerEvent>& events) {
    // A full table of named clients refuses the newcomer; unnamed ones make
    // way for it, oldest first, but only once they have had their chance to
    // name themselves; until then the newcomer waits.
    if (m_clients.size() >= m_limits.maxClients && !MakeRoom()) {
        const bool allNamed =
            std::all_of(m_clients.begin(), m_clients.end(), [](const auto& entry) { return entry.second.named; });
        if (!allNamed) {
            return false;
        }
        // A refused newcomer has no id yet, so the caller gets no event about it.
        close(parked.descriptor);
        return true;
    }
    const int descriptor = parked.descriptor;
    // Tick messages are small and latency-bound.
    const int yes = 1;
    setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    // A fixed kernel buffer keeps what a non-reading bot can swallow
    // bounded; left to autotuning it can take megabytes before the output
    // limit is even reached.
    const int sendBuffer = kSendBufferBytes;
    setsockopt(descriptor, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    Client client;
    client.descriptor = descriptor;
    client.peer = parked.peer;
    socklen_t length = sizeof client.local;
    getsockname(descriptor, reinterpret_cast<sockaddr*>(&client.local), &length);
    client.connectedAt = Clock::now();
    client.lastFlush = client.connectedAt;
    // Marks it as new in this Poll, so a later newcomer in the same accept loop cannot push it out
    // before the caller has even seen its CONNECTED event.
    client.acceptedInPoll = m_polls;
    const ClientId id = m_nextId++;
    m_clients.emplace(id, std::move(client));
    events.push_back({ServerEvent::Type::CONNECTED, id, {}, DisconnectReason::CLOSED, Clock::now()});
    return true;
}

bool Server::MakeRoom() {
    const Clock::time_point now = Clock::now();
    // Ids grow with time, so the first match is the oldest.
    for (const auto& [id, client] : m_clients) {
        // A client that sent a whole line in this Poll is spared, since the line may be its name
        // and the caller can call MarkNamed only after Poll returns. Time alone would not do: a
        // slow caller could let the naming chance run out with the line still unread.
        if (!client.named && client.acceptedInPoll < m_polls && client.lastLinePoll < m_polls &&
            now >= client.connectedAt + m_limits.namingChance) {
            // Erases the element the loop stands on, so the loop must end here.
            Drop(id, DisconnectReason::NO_ROOM);
            return true;
        }
    }
    return false;
}

// Reads until the socket is empty or the client breaks a limit. Drop destroys the object behind
// client, so each drop is followed by a return that touches it no more.
bool Server::Read(ClientId id, Client& client, std::vector<ServerEvent>& events) {
    char buffer[kReadChunk];
    for (;;) {
        const ssize_t received = recv(client.descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
        if (received < 0 && errno == EINTR) {
            continue;
        }
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        }
        // Zero means the peer closed its side. An unfinished line in input is lost without an
        // event.
        if (received <= 0) {
            Drop(id, received == 0 ? DisconnectReason::CLOSED : DisconnectReason::CONNECTION_ERROR);
            return false;
        }
        // Counts raw bytes, line feeds included, before they are split. With the default 65536,
        // four full chunks of 16384 just pass and one more byte drops the client; lines from
        // earlier chunks have been reported by then.
        client.tickInput += static_cast<std::size_t>(received);
        if (client.tickInput > m_limits.maxTickInputBytes) {
            Drop(id, DisconnectReason::TICK_INPUT_TOO_LARGE);
            return false;
        }
        const Clock::time_point now = Clock::now();
        std::string_view chunk(buffer, static_cast<std::size_t>(received));
        // Each line feed completes what earlier reads left in input. With "MO" stored, the chunk
        // "VE\nST" reports "MOVE" and leaves "ST" for the next read.
        for (std::size_t end = chunk.find('\n'); end != std::string_view::npos; end = chunk.find('\n')) {
            client.input.append(chunk.substr(0, end));
            chunk.remove_prefix(end + 1);
            if (client.input.size() > m_limits.maxLineBytes) {
                Drop(id, DisconnectReason::LINE_TOO_LONG);
                return false;
            }
            events.push_back({ServerEvent::Type::LINE, id, std::move(client.input), DisconnectReason::CLOSED, now});
            // A moved-from string has an unspecified value, so it is emptied before the next line
            // is built in it.
            client.input.clear();
            client.lastLinePoll = m_polls;
        }
        client.input.append(chunk);
        // Checks the unfinished line too; otherwise a client that sends no line feed could pile up
        // input tick after tick.
        if (client.input.size() > m_limits.maxLineBytes) {
            Drop(id, DisconnectReason::LINE_TOO_LONG);
            return false;
        }
    }
}

// Sends until the queue is empty or the kernel takes no more, which is not a failure. MSG_NOSIGNAL
// turns a write to a closed connection into an error here instead of a SIGPIPE.
bool Server::Write(ClientId id, Client& client) {
    while (client.outputOffset < client.output.size()) {
        const ssize_t sent = send(client.descriptor, client.output.data() + client.outputOffset,
                                  client.output.size() - client.outputOffset, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        if (sent < 0) {
            Drop(id, DisconnectReason::CONNECTION_ERROR);
            return false;
        }
        client.outputOffset += static_cast<std::size_t>(sent);
    }
    if (client.outputOffset == client.output.size()) {
        client.output.clear();
        client.outputOffset = 0;
        client.lastFlush = Clock::now();
    } else if (client.outputOffset > client.output.size() / 2) {
        // The sent front is cut off only once it is more than half, so fewer bytes are moved than
        // were sent. Of 1000 bytes, 400 sent stay in place; at 600 the other 400 move to the
        // front.
        client.output.erase(0, client.outputOffset);
        client.outputOffset = 0;
    }
    return true;
}

void Server::Send(ClientId id, std::string_view data) {
    const auto found = m_clients.find(id);
    if (found == m_clients.end()) {
        return;
    }
    Client& client = found->second;
    client.output.append(data);
    if (!Write(id, client)) {
        return;
    }
    // Checked after the write, so only what the kernel would not take counts against the limit.
    if (client.output.size() - client.outputOffset > m_limits.maxPendingOutputBytes) {
        Drop(id, DisconnectReason::OUTPUT_BACKLOG);
    }
}

Clock::time_point Server::GetLastFlushTime(ClientId id) const {
    const auto found = m_clients.find(id);
    return found == m_clients.end() ? Clock::time_point{} : found->second.lastFlush;
}

void Server::MarkNamed(ClientId id) {
    const auto found = m_clients.find(id);
    if (found != m_clients.end()) {
        found->second.named = true;
    }
}

// Without this call each tick, tickInput keeps growing and even a modest client is dropped in the
// end.
void Server::StartTick() {
    for (auto& [id, client] : m_clients) {
        client.tickInput = 0;
    }
}

// Invalidates any reference to the Client. An unknown id is ignored.
void Server::Disconnect(ClientId id) {
    const auto found = m_clients.find(id);
    if (found != m_clients.end()) {
        close(found->second.descriptor);
        m_clients.erase(found);
    }
}

void Server::Drop(ClientId id, DisconnectReason reason) {
    ServerEvent event{ServerEvent::Type::DISCONNECTED, id, {}, reason, Clock::now()};
    const auto found = m_clients.find(id);
    if (found != m_clients.end()) {
        // Copied before the erase, after which GetPeerAddress and GetLocalAddress give only zeroes
        // for this id.
        event.peer = found->second.peer;
        event.local = found->second.local;
    }
    Disconnect(id);
    m_pendingEvents.push_back(event);
}

// The list is rebuilt each pass, since writes finish some queues and may drop clients. A timeout
// or an interrupted poll() just leads back to the deadline check. The listener stays open until
// the destructor.
void Server::FlushAndCloseAll(Clock::time_point deadline) {
    for (;;) {
        std::vector<pollfd> descriptors;
        std::vector<ClientId> ids;
        for (const auto& [id, client] : m_clients) {
            if (client.outputOffset < client.output.size()) {
                descriptors.push_back({client.descriptor, POLLOUT, 0});
                ids.push_back(id);
            }
        }
        if (descriptors.empty() || Clock::now() >= deadline) {
            break;
        }
        if (poll(descriptors.data(), descriptors.size(), MillisecondsUntil(deadline)) <= 0) {
            continue;
        }
        for (std::size_t index = 0; index < ids.size(); ++index) {
            if (descriptors[index].revents != 0) {
                // Write can remove only the client it is given and the ids are distinct, so at()
                // finds each one.
                Write(ids[index], m_clients.at(ids[index]));
            }
        }
    }
    for (auto& [id, client] : m_clients) {
        close(client.descriptor);
    }
    m_clients.clear();
    // Drops made while flushing are discarded here and reach no caller.
    m_pendingEvents.clear();
    if (m_parked) {
        close(m_parked->descriptor);
        m_parked.reset();
    }
}

sockaddr_in Server::GetPeerAddress(ClientId id) const {
    const auto found = m_clients.find(id);
    return found == m_clients.end() ? sockaddr_in{} : found->second.peer;
}

sockaddr_in Server::GetLocalAddress(ClientId id) const {
    const auto found = m_clients.find(id);
    return found == m_clients.end() ? sockaddr_in{} : found->second.local;
}

}  // namespace Arena
