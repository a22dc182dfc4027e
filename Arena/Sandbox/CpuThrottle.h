#pragma once

#include <cstdint>

namespace Arena {

/// Holds processes to a share of the CPU on average. It keeps a credit of
/// CPU time that grows at the share's rate, up to one window's worth, and
/// shrinks by what the processes use; once the credit is spent they must
/// stop until it is back to zero. So processes that never use more than
/// their share within a window are never stopped, and those that use more
/// get their share on average, in bursts that last about one busy sample
/// period. Times are in nanoseconds of a monotonic clock.
class CpuThrottle {
public:
    /// The burst allowed beyond the share, in wall time at the share's rate.
    static constexpr std::int64_t kWindowNanoseconds = 20'000'000;
    /// How often processes are measured while they use less than their share...
    static constexpr std::int64_t kIdleSampleNanoseconds = 20'000'000;
    /// ...and while they use more, or have just been let run again.
    static constexpr std::int64_t kBusySampleNanoseconds = 5'000'000;

    /// `millicores`: thousandths of one core, more than 0. The processes have
    /// used `used` nanoseconds of CPU by `now`; the credit starts full.
    CpuThrottle(int millicores, std::int64_t now, std::uint64_t used);

    /// The processes have used `used` nanoseconds of CPU altogether by `now`.
    /// A total below an earlier one (a process missed in one pass) counts as
    /// no use. True when they are over their share: stop them until ResumeTime().
    bool Update(std::int64_t now, std::uint64_t used);

    /// When stopped processes may run again.
    std::int64_t ResumeTime() const { return m_resume; }

    /// When the processes should be measured next.
    std::int64_t NextSampleTime() const { return m_next; }

private:
    std::int64_t m_millicores;
    std::int64_t m_capacity;  ///< the most credit, in nanoseconds of CPU
    std::int64_t m_credit;
    std::int64_t m_time;
    std::uint64_t m_used;
    std::int64_t m_resume;
    std::int64_t m_next;
};

}  // namespace Arena
