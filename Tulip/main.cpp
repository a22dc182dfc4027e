#include <fstream>
#include <iostream>

#include "GameManager.h"

namespace {

/// Points a stream at another buffer for its lifetime and gives the old one back.
class StreamRedirect {
public:
    StreamRedirect(std::ostream& stream, std::streambuf* buffer) : m_stream(stream), m_previous(stream.rdbuf(buffer)) {}
    ~StreamRedirect() { m_stream.rdbuf(m_previous); }
    StreamRedirect(const StreamRedirect&) = delete;
    StreamRedirect& operator=(const StreamRedirect&) = delete;

private:
    std::ostream& m_stream;
    std::streambuf* m_previous;
};

}  // namespace

int main(int argc, char** argv) {
    std::ofstream log("log.txt", std::ios::out | std::ios::trunc);
    // Declared after the log so the console gets its buffer back before the log closes.
    const StreamRedirect consoleToLog(std::cout, log.rdbuf());

    GameManager& game = GameManager::GetInstance();
    game.Init(argc, argv);
    game.Run();
    return 0;
}
