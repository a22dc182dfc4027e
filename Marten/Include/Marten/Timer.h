#pragma once

#include <cassert>
#include <chrono>
#include <cstdint>

namespace Marten {

/// Millisecond clock: a process-wide global clock started by Init() and
/// per-instance clocks started by Reset(). Instance readings follow the
/// system wall clock, so changing the system time shifts them; on Linux the
/// global clock does too, on Windows it reads the performance counter.
class Timer {
public:
    using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

#ifdef _WIN32
    /// Performance counter reading at the last GlobalReset(); global readings count from it.
    static inline std::int64_t m_gStartTime = 0;
    /// Set equal to m_gStartTime by every global reset.
    static inline std::int64_t m_gElapsedTime = 0;
    /// Performance counter ticks per second; 0 until Init() succeeds.
    static inline std::int64_t m_gFrequency = 0;
#else
    /// Moment of the last GlobalReset(); global readings count from it.
    static inline TimePoint m_gStartTime{};
    /// Set equal to m_gStartTime by every global reset.
    static inline TimePoint m_gElapsedTime{};
#endif

    /// Moment of the last Reset() of this instance.
    TimePoint m_startTime{};
    TimePoint m_elapsedTime{};

    Timer() = default;

    /// Starts the global clock. On Windows it returns false, leaving the clock
    /// untouched, when the performance counter's frequency cannot be read; on
    /// Linux it always succeeds.
    static bool Init();
    static void GlobalReset();
    /// Restarts this instance's clock.
    void Reset();

    /// Whole milliseconds since the last global reset. For unsigned int the
    /// reading keeps the low 32 bits, so it wraps after about 49.7 days.
    template <class T>
    static T GetGlobalMillisec() {
#ifdef _WIN32
        return CounterMillisecondsBetween<T>(m_gStartTime, ReadCounter(), m_gFrequency);
#else
        return MillisecondsBetween<T>(m_gStartTime, std::chrono::system_clock::now());
#endif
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

#ifdef _WIN32
    /// The performance counter now.
    static std::int64_t ReadCounter();

    /// Milliseconds between two counter readings at `frequency` ticks per
    /// second, truncated toward zero to 64 bits, then converted to T.
    template <class T>
    static T CounterMillisecondsBetween(std::int64_t from, std::int64_t to, std::int64_t frequency) {
        assert(frequency > 0 && "Timer::Init must succeed before the global clock is read");
        const std::int64_t ticks = to - from;
        const double milliseconds = static_cast<double>(ticks) / static_cast<double>(frequency) * 1000.0;
        return static_cast<T>(static_cast<std::int64_t>(milliseconds));
    }
#endif
};

}  // namespace Marten
