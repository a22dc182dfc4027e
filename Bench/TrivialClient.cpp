// The least a client can do per tick, as the yardstick for the bot's
// response time: read the server's bytes, find the end of each map and
// answer with one move. Written against the plain socket calls only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    const char* host = argc > 1 ? argv[1] : "127.0.0.1";
    const int peer = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(54321);
    if (peer < 0 || inet_pton(AF_INET, host, &address.sin_addr) != 1 ||
        connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        std::perror("trivial client: cannot connect");
        return 1;
    }
    const char name[] = "NAME Trivial\n";
    const char move[] = "UP\n";
    const char endOfMap[] = "ENDMAP\n";
    const std::size_t tailKept = sizeof(endOfMap) - 2;
    if (send(peer, name, sizeof(name) - 1, MSG_NOSIGNAL) < 0) {
        return 1;
    }
    // Received bytes, keeping the last few of the previous read so a marker
    // split between two reads is still found.
    std::vector<char> buffer(1 << 16);
    std::size_t kept = 0;
    for (;;) {
        const ssize_t count = recv(peer, buffer.data() + kept, buffer.size() - kept, 0);
        if (count <= 0) {
            return 0;
        }
        const std::size_t filled = kept + static_cast<std::size_t>(count);
        const char* scan = buffer.data();
        const char* end = buffer.data() + filled;
        while (const void* found = memmem(scan, static_cast<std::size_t>(end - scan), endOfMap, sizeof(endOfMap) - 1)) {
            if (send(peer, move, sizeof(move) - 1, MSG_NOSIGNAL) < 0) {
                return 1;
            }
            scan = static_cast<const char*>(found) + sizeof(endOfMap) - 1;
        }
        kept = std::min<std::size_t>(tailKept, static_cast<std::size_t>(end - scan));
        std::memmove(buffer.data(), end - kept, kept);
    }
}
