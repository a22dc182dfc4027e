// Feeds arbitrary server bytes to the bot, cut into chunks of varying sizes the
// way TCP may deliver them. Nothing the server sends may crash the bot.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "GameManager.h"

namespace {

// The bot's end of a loopback connection whose commands the harness discards.
int g_serverSide = -1;

void ConnectBotToDiscardingServer() {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return;
    }
    const std::string port = std::to_string(ntohs(address.sin_port));
    GameManager& game = GameManager::GetInstance();
    game.GetNetworkManager().Connect("127.0.0.1", port.c_str(),
                                     [&game](char* data, int size) { game.OnReceive(data, size); });
    g_serverSide = accept(listener, nullptr, nullptr);
    fcntl(g_serverSide, F_SETFL, O_NONBLOCK);
    close(listener);
}

void DiscardCommands() {
    char buffer[4096];
    while (g_serverSide != -1 && recv(g_serverSide, buffer, sizeof(buffer), 0) > 0) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::cout.setstate(std::ios::failbit);  // the bot's log lines are noise here
    ConnectBotToDiscardingServer();
    GameManager::GetInstance().ResetRound();  // creates the think goal, so decisions are fuzzed too
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    GameManager& game = GameManager::GetInstance();
    // The first byte picks the chunk sizes; the rest is the byte stream.
    unsigned int cutState = data[0] * 2654435761u + 1u;
    std::vector<char> chunk;
    size_t offset = 1;
    while (offset < size) {
        cutState = cutState * 1103515245u + 12345u;
        const size_t length = std::min<size_t>(size - offset, 1 + (cutState >> 16) % 97);
        chunk.assign(reinterpret_cast<const char*>(data) + offset,
                     reinterpret_cast<const char*>(data) + offset + length);
        chunk.push_back('\0');  // the byte after a chunk is the callee's
        game.OnReceive(chunk.data(), static_cast<int>(length));
        offset += length;
        DiscardCommands();
    }
    return 0;
}
