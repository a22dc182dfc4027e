#include "Marten/Timer.h"

namespace Marten {

bool Timer::Init() {
    GlobalReset();
    return true;
}

void Timer::GlobalReset() {
    m_gStartTime = std::chrono::system_clock::now();
    m_gElapsedTime = m_gStartTime;
}

void Timer::Reset() {
    m_startTime = std::chrono::system_clock::now();
    m_elapsedTime = m_startTime;
}

}  // namespace Marten
