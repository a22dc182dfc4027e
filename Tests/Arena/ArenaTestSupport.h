#pragma once

// Helpers for tests that run the real arena binary and talk to it over
// loopback sockets.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include "ReplayReader.h"
#include "TempDirectory.h"

namespace ArenaTest {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
}

/// The lines of a replay.jsonl, parsed, with every tick line whole as the
/// arena's reader rebuilds it: "type", "round", "tick", "actions" (id and
/// protocol word), "chat", "map", "players", "bombs", "blasts" and "deaths".
inline std::vector<nlohmann::json> ReadReplay(const std::filesystem::path& path) {
    std::vector<nlohmann::json> lines;
    Arena::ReplayReader reader;
    std::ifstream file(path);
    for (std::string text; std::getline(file, text);) {
        nlohmann::json line = nlohmann::json::parse(text);
        if (reader.Read(line) != Arena::ReplayReader::LineType::TICK) {
            lines.push_back(line);
            continue;
        }
        const Arena::GameState& state = reader.State();
        const Arena::RecordedTick& tick = reader.LastTick();
        nlohmann::json whole = {{"type", "tick"}, {"round", state.round}, {"tick", state.tick}};
        whole["actions"] = nlohmann::json::array();
        for (const Arena::RecordedAction& action : tick.actions) {
            whole["actions"].push_back({{"id", action.id}, {"action", Arena::ActionName(action.action)}});
        }
        whole["chat"] = nlohmann::json::array();
        for (const Arena::ChatLine& chat : tick.chat) {
            whole["chat"].push_back({{"id", chat.id}, {"text", chat.text}});
        }
        whole["map"] = state.Rows();
        whole["players"] = nlohmann::json::array();
        for (const Arena::PlayerState& player : state.players) {
            whole["players"].push_back(
                {{"id", player.id}, {"x", player.position.x}, {"y", player.position.y}, {"alive", player.alive}});
        }
        whole["bombs"] = nlohmann::json::array();
        for (const Arena::Bomb& bomb : state.bombs) {
            whole["bombs"].push_back(
                {{"x", bomb.position.x}, {"y", bomb.position.y}, {"timer", bomb.timer}, {"owner", bomb.owner}});
        }
        whole["blasts"] = nlohmann::json::array();
        for (Arena::Position tile : tick.blasts) {
            whole["blasts"].push_back({tile.x, tile.y});
        }
        whole["deaths"] = nlohmann::json::array();
        for (const Arena::Death& death : tick.deaths) {
            whole["deaths"].push_back(
                {{"id", death.id}, {"by", death.by ? nlohmann::json(*death.by) : nlohmann::json()}});
        }
        lines.push_back(whole);
    }
    return lines;
}

/// The arena binary running in the background, its standard output and error
/// going to files so the test can read them while it runs.
class ArenaProcess {
public:
    ArenaProcess(const std::vector<std::string>& arguments, const std::filesystem::path& directory,
                 const std::vector<std::pair<std::string, std::string>>& environment = {})
        : m_stdout(directory / "arena-stdout.txt"), m_stderr(directory / "arena-stderr.txt") {
        std::vector<std::string> words = {ARENA_PROGRAM};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid < 0) {
            throw std::runtime_error("fork failed");
        }
        if (m_pid == 0) {
            const int out = open(m_stdout.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(m_stderr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int in = open("/dev/null", O_RDONLY);
            if (out < 0 || err < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
                chdir(directory.c_str()) != 0) {
                _exit(126);
            }
            for (const auto& [name, value] : environment) {
                setenv(name.c_str(), value.c_str(), 1);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~ArenaProcess() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    ArenaProcess(const ArenaProcess&) = delete;
    ArenaProcess& operator=(const ArenaProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    std::string Stdout() const { return ReadFile(m_stdout); }
    std::string Stderr() const { return ReadFile(m_stderr); }

    /// The port from the "Listening on HOST:PORT" line; 0 when it did not come in time.
    int WaitForPort(std::chrono::milliseconds timeout = 20s) const {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            const std::string out = Stdout();
            const std::size_t at = out.find("Listening on ");
            const std::size_t end = at == std::string::npos ? at : out.find('\n', at);
            if (end != std::string::npos) {
                const std::string line = out.substr(at, end - at);
                return std::atoi(line.substr(line.rfind(':') + 1).c_str());
            }
            std::this_thread::sleep_for(5ms);
        }
        return 0;
    }

    /// The exit status (128 + signal when killed); -1 when still running at the timeout.
    int Wait(std::chrono::milliseconds timeout = 120s) {
        const auto deadline = Clock::now() + timeout;
        while (m_pid > 0) {
            int status = 0;
            const pid_t done = waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_pid = -1;
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (Clock::now() >= deadline) {
                return -1;
            }
            std::this_thread::sleep_for(5ms);
        }
        return m_status;
    }

private:
    std::filesystem::path m_stdout;
    std::filesystem::path m_stderr;
    pid_t m_pid = -1;
    int m_status = -1;
};

/// Runs the arena to its end; returns the exit status.
inline int RunArena(const std::vector<std::string>& arguments, const std::filesystem::path& directory,
                    const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    ArenaProcess arena(arguments, directory, environment);
    return arena.Wait();
}

/// Runs `arena --check-replay` on a replay in a directory of its own; returns
/// the exit status and, through `output`, what it printed.
inline int CheckReplay(const std::filesystem::path& replay, std::string* output = nullptr) {
    TempDirectory directory;
    const int status = RunArena({"--check-replay", std::filesystem::absolute(replay).string()}, directory.Path());
    if (output != nullptr) {
        *output = ReadFile(directory.Path() / "arena-stdout.txt");
    }
    return status;
}

/// A blocking test client with deadlines on every read.
class TestClient {
public:
    /// `receiveBuffer` > 0 shrinks the socket's receive buffer before connecting.
    TestClient(const std::string& host, int port, int receiveBuffer = 0) {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0) {
            setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, host.c_str(), &address.sin_addr);
        if (connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(m_socket);
            throw std::runtime_error("cannot connect to " + host + ":" + std::to_string(port));
        }
    }
    ~TestClient() { Close(); }
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    void Close() {
        if (m_socket >= 0) {
            close(m_socket);
            m_socket = -1;
        }
    }

    /// False when the connection is gone.
    bool Send(const std::string& text) {
        std::size_t sent = 0;
        while (sent < text.size()) {
            const ssize_t n = send(m_socket, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    /// The next message: the bytes up to and including the next "ENDMAP\n" or
    /// "ENDOFROUND\n" line. std::nullopt when the arena closed the connection or
    /// nothing complete came in time.
    std::optional<std::string> NextMessage(std::chrono::milliseconds timeout = 30s) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            std::size_t end = std::string::npos;
            for (const std::string marker : {"ENDMAP\n", "ENDOFROUND\n"}) {
                const std::size_t at = FindLine(marker);
                if (at != std::string::npos) {
                    end = std::min(end, at + marker.size());
                }
            }
            if (end != std::string::npos) {
                std::string message = m_buffer.substr(0, end);
                m_buffer.erase(0, end);
                return message;
            }
            if (!Fill(deadline)) {
                return std::nullopt;
            }
        }
    }

    /// Waits until the arena closes the connection; true when it did in time.
    /// Everything received meanwhile is kept for NextMessage.
    bool WaitForClose(std::chrono::milliseconds timeout = 30s) {
        const auto deadline = Clock::now() + timeout;
        while (Fill(deadline)) {
        }
        return m_closed;
    }

    bool Closed() const { return m_closed; }

private:
    /// Where a line equal to `line` starts in the buffer, npos when there is none.
    std::size_t FindLine(const std::string& line) const {
        for (std::size_t at = m_buffer.find(line); at != std::string::npos; at = m_buffer.find(line, at + 1)) {
            if (at == 0 || m_buffer[at - 1] == '\n') {
                return at;
            }
        }
        return std::string::npos;
    }

    bool Fill(Clock::time_point deadline) {
        if (m_closed) {
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd waiting{m_socket, POLLIN, 0};
        if (left <= 0 || poll(&waiting, 1, static_cast<int>(left)) != 1) {
            return false;
        }
        char chunk[65536];
        const ssize_t n = recv(m_socket, chunk, sizeof chunk, 0);
        if (n <= 0) {
            m_closed = true;
            return false;
        }
        m_buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int m_socket = -1;
    std::string m_buffer;
    bool m_closed = false;
};

}  // namespace ArenaTest
