#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestSupport/FileText.h"

/// A child program started for a test in a working directory of the test's
/// choosing; killed and reaped when the object goes away.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& workingDirectory) {
        m_pid = fork();
        if (m_pid == -1)
            throw std::runtime_error("fork failed");
        if (m_pid == 0) {
            if (chdir(workingDirectory.c_str()) != 0)
                _exit(127);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(program.c_str()));
            for (const auto& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
    }
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /// True while the child has not exited.
    bool IsRunning() {
        if (m_pid <= 0)
            return false;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        return true;
    }

    /// Kills and reaps the child.
    void Stop() {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

/// A file of a process's /proc folder; empty once the process has gone,
/// which it may do while the file is read (a stream then throws).
inline std::string ReadProcessFile(const std::filesystem::path& processDirectory, const char* name) {
    try {
        return TestSupport::ReadFile(processDirectory / name);
    } catch (const std::ios_base::failure&) {
        return {};
    }
}

/// The /proc folders of every process, with their pids.
inline std::vector<std::pair<pid_t, std::filesystem::path>> Processes() {
    std::vector<std::pair<pid_t, std::filesystem::path>> processes;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") == std::string::npos) {
            processes.emplace_back(static_cast<pid_t>(std::stoi(name)), entry.path());
        }
    }
    return processes;
}

/// The processes whose command line, its words joined by spaces, holds `text`.
inline std::vector<pid_t> ProcessesWithCommandLine(const std::string& text) {
    std::vector<pid_t> found;
    for (const auto& [pid, directory] : Processes()) {
        std::string line = ReadProcessFile(directory, "cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        if (line.find(text) != std::string::npos) {
            found.push_back(pid);
        }
    }
    return found;
}

/// The direct children of a process, from /proc.
inline std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& [pid, directory] : Processes()) {
        const std::string stat = ReadProcessFile(directory, "stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream fields(stat.substr(close + 1));
        char state = 0;
        pid_t parentId = 0;
        fields >> state >> parentId;
        if (parentId == parent) {
            children.push_back(pid);
        }
    }
    return children;
}

/// Whether no process `pid` exists any more (a zombie still counts as one).
inline bool ProcessGone(pid_t pid) {
    return kill(pid, 0) != 0 && errno == ESRCH;
}
