// Single frames left out or repeated, so that a source's clock is followed
// to the system's without a step.
#include "platform/wavein/DriftKeeper.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace platform::wavein {
namespace {

// The place is taken once the start's backlog has gone...
constexpr std::uint64_t kSettleSeconds = 3;
// ...and a source is taken back once it has strayed this far from it all
// second long, so that the two of a mix stay within their own tolerance of
// each other...
constexpr double kStraySeconds = 0.01;
// ...by one frame in this many mixed: up to 244 parts per million, far more
// than a clock runs off.
constexpr std::uint64_t kEvery = 4096;

} // namespace

void DriftKeeper::Restart() {
    m_inWindow = m_settled = false;
    m_excess = 0;
}

std::int64_t DriftKeeper::Change(std::int64_t ahead, std::uint64_t mixed, std::int64_t waiting) {
    if (!m_inWindow) {
        m_inWindow = true;
        m_windowStart = m_lastMixed = mixed;
        m_least = ahead;
    }
    m_least = std::min(m_least, ahead);
    // Saved up for two changes at most: a burst of them would be heard.
    m_budget = std::min(m_budget + (mixed - std::exchange(m_lastMixed, mixed)), 2 * kEvery);
    if (mixed - m_windowStart >= m_rate) {
        const std::int64_t strayed = m_least - m_place;
        if (m_settled)
            m_excess = std::llabs(strayed) > std::int64_t(kStraySeconds * m_rate) ? strayed : 0;
        else if (mixed >= kSettleSeconds * m_rate)
            m_place = m_least, m_settled = true;
        m_windowStart = mixed;
        m_least = ahead;
    }
    if (m_excess == 0)
        return 0;
    const std::int64_t allowed = std::int64_t(m_budget / kEvery);
    const std::int64_t change =
        m_excess > 0 ? std::min({m_excess, allowed, waiting})
                     : -std::min({-m_excess, allowed, waiting > 0 ? allowed : std::int64_t(0)});
    m_budget -= std::uint64_t(std::llabs(change)) * kEvery;
    m_excess -= change;
    return change;
}

} // namespace platform::wavein
