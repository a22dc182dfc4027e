#include "Sandbox/CpuThrottle.h"

#include <algorithm>

#include "Marten/Assert.h"

namespace Arena {

namespace {

constexpr std::int64_t kMillicoresPerCore = 1000;
// Beyond this a gap between updates earns nothing more. What the processes
// used during a gap is charged in full, so a gap must earn its whole share
// however long the warden was held up; an hour keeps the sum far from
// overflowing.
constexpr std::int64_t kLongestGapNanoseconds = 3600LL * 1'000'000'000;

}  // namespace

CpuThrottle::CpuThrottle(int millicores, std::int64_t now, std::uint64_t used)
    : m_millicores(millicores),
      m_capacity(kWindowNanoseconds * millicores / kMillicoresPerCore),
      m_credit(m_capacity),
      m_time(now),
      m_used(used),
      m_resume(now),
      m_next(now + kIdleSampleNanoseconds) {
    MARTEN_ASSERT(millicores > 0);
}

bool CpuThrottle::Update(std::int64_t now, std::uint64_t used) {
    const std::int64_t elapsed = std::clamp<std::int64_t>(now - m_time, 0, kLongestGapNanoseconds);
    // Split so that the product stays small; exactly elapsed * share rounded down.
    const std::int64_t earned = elapsed / kMillicoresPerCore * m_millicores +
                                elapsed % kMillicoresPerCore * m_millicores / kMillicoresPerCore;
    const std::int64_t spent = used > m_used ? static_cast<std::int64_t>(used - m_used) : 0;
    m_time = now;
    m_used = std::max(m_used, used);
    m_credit = std::min(m_capacity, m_credit + earned - spent);
    if (m_credit < 0) {
        // Rounded up, so that the credit is back to zero when they run again.
        m_resume = now + (-m_credit * kMillicoresPerCore + m_millicores - 1) / m_millicores;
        m_next = m_resume + kBusySampleNanoseconds;
        return true;
    }
    m_next = now + (spent > earned ? kBusySampleNanoseconds : kIdleSampleNanoseconds);
    return false;
}

}  // namespace Arena
