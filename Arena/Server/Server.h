#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Arena {

using Clock = std::chrono::steady_clock;

/// Names a connection for the server's whole life; ids are never reused.
using ClientId = std::uint64_t;

/// What a client may do before it is disconnected.
struct ServerLimits {
    std::size_t maxLineBytes = 1024;                        ///< a longer line (without its line feed) drops the client
    std::size_t maxTickInputBytes = 64 * 1024;              ///< more bytes between two StartTick calls drop it
    std::size_t maxPendingOutputBytes = 1024 * 1024;        ///< more output waiting for it drops it
    Clock::duration nameTimeout = std::chrono::seconds(5);  ///< MarkNamed must come sooner
    /// With this many open, a new connection takes the place of the oldest
    /// unnamed one that had namingChance to name itself; it waits while none
    /// can go, and is closed when all are named.
    std::size_t maxClients = 32;
    Clock::duration namingChance = std::chrono::milliseconds(100);
};

/// Why a client went away.
enum class DisconnectReason {
    CLOSED,  ///< the peer closed the connection
    CONNECTION_ERROR,
    LINE_TOO_LONG,
    TICK_INPUT_TOO_LARGE,
    OUTPUT_BACKLOG,  ///< it does not read what it is sent
    NO_NAME,         ///< it did not name itself in time
    NO_ROOM,         ///< it was unnamed while the table was full and newer connections came
};

/// A short phrase for logs and bot authors, e.g. "sent a line over the length
/// limit"; the deadline of `limits` says how long a client had to name itself:
/// "never sent NAME within 5 s".
std::string DescribeDisconnect(DisconnectReason reason, const ServerLimits& limits);

/// Something that happened on the server, in the order it happened.
struct ServerEvent {
    enum class Type { CONNECTED, LINE, DISCONNECTED };
    Type type = Type::LINE;
    ClientId client = 0;
    std::string line;  ///< LINE: the bytes before the line feed
    DisconnectReason reason = DisconnectReason::CLOSED;
    Clock::time_point time;  ///< when the server saw it
    sockaddr_in peer{};      ///< DISCONNECTED: the addresses of the connection that went
    sockaddr_in local{};
};

/// A single-threaded TCP server over non-blocking sockets and poll(): it
/// assembles lines from each client, buffers output per client, and drops any
/// client that breaks its limits without affecting the others.
class Server {
public:
    explicit Server(const ServerLimits& limits = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    /// Listens on an IPv4 address; port 0 takes a free port (see GetPort).
    /// False with a one-line `error` when the address cannot be used.
    bool Listen(const std::string& host, std::uint16_t port, std::string& error);
    std::uint16_t GetPort() const { return m_port; }

    /// A descriptor whose readability ends Poll early (for interrupts). Not owned.
    void SetWakeDescriptor(int descriptor) { m_wakeDescriptor = descriptor; }

    /// Waits until `deadline` at most for activity, handles all that is ready
    /// and appends what happened to `events`. Returns after one round of
    /// activity, so callers loop until their own condition or deadline.
    void Poll(Clock::time_point deadline, std::vector<ServerEvent>& events);

    /// Queues bytes for a client and sends what the socket takes at once. A
    /// client over its output limit is dropped and reported by the next Poll.
    /// Unknown or closed clients are ignored.
    void Send(ClientId client, std::string_view data);

    /// When the output queued for the client was last handed completely to the
    /// kernel (its connection time when nothing was ever sent).
    Clock::time_point GetLastFlushTime(ClientId client) const;

    /// The client has named itself; its name deadline no longer applies.
    void MarkNamed(ClientId client);

    const ServerLimits& Limits() const { return m_limits; }

    /// A new tick begins: every client's input budget is full again.
    void StartTick();

    /// Closes a client at once, dropping unsent output; reports no event.
    void Disconnect(ClientId client);

    /// Sends pending output until all is sent or `deadline` passes, then closes
    /// every connection. For the end of a match.
    void FlushAndCloseAll(Clock::time_point deadline);

    bool IsConnected(ClientId client) const { return m_clients.contains(client); }

    /// The peer address of a connected client; a zeroed address for unknown ones.
    sockaddr_in GetPeerAddress(ClientId client) const;
    /// The local address of a connected client's socket.
    sockaddr_in GetLocalAddress(ClientId client) const;

private:
    struct Client {
        int descriptor = -1;
        sockaddr_in peer{};
        sockaddr_in local{};
        std::string input;   ///< a line still missing its line feed
        std::string output;  ///< bytes from outputOffset on are still to be sent
        std::size_t outputOffset = 0;
        std::size_t tickInput = 0;
        bool named = false;
        std::uint64_t acceptedInPoll = 0;  ///< the Poll that accepted it
        std::uint64_t lastLinePoll = 0;    ///< the last Poll that read a whole line from it
        Clock::time_point connectedAt;
        Clock::time_point lastFlush;
    };

    /// A connection taken from the kernel's queue that has no place yet.
    struct Parked {
        int descriptor = -1;
        sockaddr_in peer{};
    };

    void Accept(std::vector<ServerEvent>& events);
    /// Makes the connection a client, closes it, or (false) leaves it waiting.
    bool Admit(const Parked& parked, std::vector<ServerEvent>& events);
    /// Drops the oldest unnamed client that has had its chance to name itself;
    /// false when there is none.
    bool MakeRoom();
    /// False when the client was dropped.
    bool Read(ClientId id, Client& client, std::vector<ServerEvent>& events);
    /// False when the client was dropped.
    bool Write(ClientId id, Client& client);
    void Drop(ClientId id, DisconnectReason reason);

    ServerLimits m_limits;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    int m_wakeDescriptor = -1;
    ClientId m_nextId = 1;
    std::uint64_t m_polls = 0;
    std::optional<Parked> m_parked;
    std::map<ClientId, Client> m_clients;
    std::vector<ServerEvent> m_pendingEvents;  ///< drops noticed outside Poll
};

}  // namespace Arena
