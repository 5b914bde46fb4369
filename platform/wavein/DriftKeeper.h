// Holds one source of a mix where it settled against the system clock.
// A sound card's or sound server's clock runs a little fast or slow (tens
// of parts per million): the sound it is ahead or behind by builds up
// slowly, and single frames left out or repeated, spread thinly, take it
// back without a step anyone hears. Steps of a source (a backlog, a stall)
// are the mix's to mend at once; after one the place is measured anew.
#pragma once

#include <cstdint>

namespace platform::wavein {

class DriftKeeper {
public:
    explicit DriftKeeper(unsigned rate = 48000) : m_rate(rate) {}

    // The place is measured anew: after the start, or a step.
    void Restart();
    // The source lies `ahead` frames beyond the clock now (negative: behind),
    // `mixed` frames into the mix, with `waiting` frames of it not mixed yet.
    // Gives how many of its newest frames to change now: positive to leave
    // out, negative to repeat its newest frame that many times.
    std::int64_t Change(std::int64_t ahead, std::uint64_t mixed, std::int64_t waiting);

private:
    unsigned m_rate;
    bool m_inWindow = false, m_settled = false;
    std::uint64_t m_windowStart = 0, m_lastMixed = 0;
    std::int64_t m_least = 0;   // the least it was ahead by since m_windowStart
    std::int64_t m_place = 0;   // where it settled: its least ahead over a second
    std::int64_t m_excess = 0;  // what is still to change
    std::uint64_t m_budget = 0; // frames mixed, less kEvery for each changed
};

} // namespace platform::wavein
