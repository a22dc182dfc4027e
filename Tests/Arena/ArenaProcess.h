#pragma once

// Helpers for tests that run the real arena binary (ARENA_PROGRAM, compiled
// in by the build) and read its replays.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include "Arena/ArenaTestSupport.h"
#include "TestSupport/ChildProcess.h"
#include "Record/ReplayReader.h"

namespace ArenaTest {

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

}  // namespace ArenaTest
