// What a bot sends is outside input: whatever bytes arrive, in whatever pieces,
// the server must assemble lines within its limits and every line must parse
// into a command whose text is safe to show. The bytes go through a real
// loopback connection, so the server's own reading and line assembly run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Server/BotProtocol.h"
#include "Server/Server.h"

namespace {

bool Printable(const std::string& text) {
    for (char c : text) {
        if (c < ' ' || c > '~') {
            return false;
        }
    }
    return true;
}

void CheckLine(const std::string& line, const Arena::ServerLimits& limits) {
    if (line.size() > limits.maxLineBytes || line.find('\n') != std::string::npos) {
        __builtin_trap();
    }
    const Arena::ClientLine parsed = Arena::ParseClientLine(line);
    if (!Printable(parsed.text) ||
        (parsed.kind == Arena::ClientLine::Kind::SAY && parsed.text.size() > Arena::kMaxChatLength) ||
        (parsed.kind == Arena::ClientLine::Kind::NAME && parsed.text.size() > Arena::kMaxNameLength) ||
        (parsed.kind == Arena::ClientLine::Kind::ACTION && parsed.action == Arena::Action::NONE)) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Arena::ServerLimits limits;
    Arena::Server server(limits);
    std::string error;
    if (!server.Listen("127.0.0.1", 0, error)) {
        return 0;
    }
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.GetPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (client < 0 || connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (client >= 0) {
            close(client);
        }
        return 0;
    }
    // The first byte sets the size of the pieces the rest is sent in, so
    // lines are also split across reads.
    const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 64;
    std::vector<Arena::ServerEvent> events;
    bool gone = false;
    for (std::size_t offset = size == 0 ? 0 : 1; offset < size && !gone; offset += piece) {
        const std::size_t length = std::min(piece, size - offset);
        if (send(client, data + offset, length, MSG_NOSIGNAL) < 0) {
            break;
        }
        events.clear();
        server.Poll(Arena::Clock::now() + std::chrono::milliseconds(5), events);
        for (const Arena::ServerEvent& event : events) {
            if (event.type == Arena::ServerEvent::Type::LINE) {
                CheckLine(event.line, limits);
            }
            gone = gone || event.type == Arena::ServerEvent::Type::DISCONNECTED;
        }
    }
    shutdown(client, SHUT_WR);
    const auto deadline = Arena::Clock::now() + std::chrono::seconds(2);
    while (!gone && Arena::Clock::now() < deadline) {
        events.clear();
        server.Poll(deadline, events);
        for (const Arena::ServerEvent& event : events) {
            if (event.type == Arena::ServerEvent::Type::LINE) {
                CheckLine(event.line, limits);
            }
            gone = gone || event.type == Arena::ServerEvent::Type::DISCONNECTED;
        }
    }
    close(client);
    return 0;
}
