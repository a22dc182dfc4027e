/*
 * Starts timers by giving start and elapsed time the same reading. The global pair reads the
 * performance counter on Windows and system_clock elsewhere; the other pair always uses
 * system_clock.
 */
#include "Marten/Timer.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace Marten {

#ifdef _WIN32

bool Timer::Init() {
    LARGE_INTEGER frequency;
    if (!QueryPerformanceFrequency(&frequency)) {
        // Without a frequency, the global times keep their previous values.
        return false;
    }
    m_gFrequency = frequency.QuadPart;
    GlobalReset();
    return true;
}

void Timer::GlobalReset() {
    m_gStartTime = ReadCounter();
    m_gElapsedTime = m_gStartTime;
}

std::int64_t Timer::ReadCounter() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

#else

bool Timer::Init() {
    GlobalReset();
    return true;
}

void Timer::GlobalReset() {
    m_gStartTime = std::chrono::system_clock::now();
    m_gElapsedTime = m_gStartTime;
}

#endif

void Timer::Reset() {
    m_startTime = std::chrono::system_clock::now();
    m_elapsedTime = m_startTime;
}

}  // namespace Marten
