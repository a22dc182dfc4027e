#pragma once

// PATH as a test sets it, for the parts that look programs up there.

#include <cstdlib>
#include <optional>
#include <string>

namespace SandboxTest {

/// Sets PATH to `path`, and puts the old one back when it goes away.
class PathSetting {
public:
    explicit PathSetting(const std::string& path) {
        if (const char* old = std::getenv("PATH")) {
            m_old = old;
        }
        setenv("PATH", path.c_str(), 1);
    }
    ~PathSetting() {
        if (m_old) {
            setenv("PATH", m_old->c_str(), 1);
        } else {
            unsetenv("PATH");
        }
    }
    PathSetting(const PathSetting&) = delete;
    PathSetting& operator=(const PathSetting&) = delete;

private:
    std::optional<std::string> m_old;
};

}  // namespace SandboxTest
