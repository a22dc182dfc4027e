#pragma once

#include <chrono>

namespace Marten {

/// Millisecond clock: a process-wide global clock started by Init() and
/// per-instance clocks started by Reset(). Readings follow the system wall
/// clock, so changing the system time shifts them.
class Timer {
public:
    using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

    /// Moment of the last GlobalReset(); global readings count from it.
    static inline TimePoint m_gStartTime{};
    /// Set equal to m_gStartTime by every global reset.
    static inline TimePoint m_gElapsedTime{};

    /// Moment of the last Reset() of this instance.
    TimePoint m_startTime{};
    TimePoint m_elapsedTime{};

    Timer() = default;

    /// Starts the global clock; always succeeds on this platform.
    static bool Init();
    static void GlobalReset();
    /// Restarts this instance's clock.
    void Reset();

    /// Whole milliseconds since the last global reset. For unsigned int the
    /// reading keeps the low 32 bits, so it wraps after about 49.7 days.
    template <class T>
    static T GetGlobalMillisec() {
        return MillisecondsBetween<T>(m_gStartTime, std::chrono::system_clock::now());
    }

    /// Whole milliseconds since the last Reset() of this instance.
    template <class T>
    T GetMillisec() const {
        return MillisecondsBetween<T>(m_startTime, std::chrono::system_clock::now());
    }

    /// Milliseconds from `from` to `to`, truncated toward zero, then converted to T.
    template <class T>
    static T MillisecondsBetween(TimePoint from, TimePoint to) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(to - from);
        return static_cast<T>(elapsed.count());
    }
};

}  // namespace Marten
