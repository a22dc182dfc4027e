// Drives one NetworkManager from commands on standard input, so a test
// process on the Linux side can play the server against either platform's
// build (the Windows one under Wine). Every answer is one line starting with
// "probe "; any other line on standard output is the library's own console
// output.
//
//   connect HOST PORT   -> probe connect 0|1
//   send TEXT           -> probe sent          (the rest of the line, \n for a line feed)
//   send-bytes N        -> probe sent          (N bytes of the a..z pattern)
//   flood CHUNKS        -> probe sent          (CHUNKS sends of 65,536 bytes)
//   poll MS             -> probe polled CALLBACKS   (Update for MS milliseconds)
//   idle N              -> probe idle CALLBACKS     (N calls of Update)
//   receive N           -> probe received TOTAL CHUNKS LARGEST HASH
//   close               -> probe closed
//   limit               -> probe limit READ_LIMIT

#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "Marten/NetworkManager.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Pattern(std::size_t length) {
    std::string bytes(length, '.');
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<char>('a' + i % 26);
    }
    return bytes;
}

std::string Unescape(const std::string& text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            bytes += '\n';
            ++i;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

struct Received {
    std::uint64_t total = 0;
    int chunks = 0;
    int largest = 0;
    std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a over every byte

    void Add(char* data, int length) {
        total += static_cast<std::uint64_t>(length);
        ++chunks;
        largest = length > largest ? length : largest;
        for (int i = 0; i < length; ++i) {
            hash = (hash ^ static_cast<unsigned char>(data[i])) * 1099511628211ULL;
        }
        data[length] = '\0';  // the byte after every chunk belongs to the callee
    }
};

}  // namespace

int main() {
    // Heap, not stack: the Windows build carries two 256 KiB buffers.
    auto network = std::make_unique<Marten::NetworkManager>();
    Received received;
    std::cout << "probe ready" << std::endl;

    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "connect") {
            std::string host;
            std::string port;
            words >> host >> port;
            const bool connected = network->Connect(host.c_str(), port.c_str(),
                                                    [&](char* data, int length) { received.Add(data, length); });
            std::cout << "probe connect " << connected << std::endl;
        } else if (command == "send" || command == "send-bytes") {
            std::string text;
            if (command == "send") {
                std::getline(words >> std::ws, text);
                text = Unescape(text);
            } else {
                std::size_t length = 0;
                words >> length;
                text = Pattern(length);
            }
            network->Send(text.data(), static_cast<int>(text.size()));
            std::cout << "probe sent" << std::endl;
        } else if (command == "flood") {
            int chunks = 0;
            words >> chunks;
            const std::string chunk = Pattern(65536);
            for (int i = 0; i < chunks; ++i) {
                network->Send(chunk.data(), static_cast<int>(chunk.size()));
            }
            std::cout << "probe sent" << std::endl;
        } else if (command == "poll" || command == "idle") {
            long amount = 0;
            words >> amount;
            const int before = received.chunks;
            if (command == "poll") {
                const auto end = Clock::now() + std::chrono::milliseconds(amount);
                while (Clock::now() < end) {
                    network->Update();
                }
            } else {
                for (long i = 0; i < amount; ++i) {
                    network->Update();
                }
            }
            std::cout << "probe " << (command == "poll" ? "polled " : "idle ") << received.chunks - before << std::endl;
        } else if (command == "receive") {
            std::uint64_t wanted = 0;
            words >> wanted;
            const auto deadline = Clock::now() + std::chrono::seconds(30);
            while (received.total < wanted && Clock::now() < deadline) {
                network->Update();
            }
            std::cout << "probe received " << received.total << ' ' << received.chunks << ' ' << received.largest << ' '
                      << received.hash << std::endl;
        } else if (command == "close") {
            network->Close();
            std::cout << "probe closed" << std::endl;
        } else if (command == "limit") {
            std::cout << "probe limit " << Marten::NetworkManager::kReadLimit << std::endl;
        } else {
            std::cout << "probe unknown " << command << std::endl;
        }
    }
    return 0;
}
