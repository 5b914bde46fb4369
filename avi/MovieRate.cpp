// The frame rate a recording is saved with.
#include "avi/MovieRate.h"

#include <numeric>

namespace vistrel {

Fraction Reduced(std::uint64_t num, std::uint64_t den) {
    const std::uint64_t divisor = std::gcd(num, den);
    if (divisor > 1)
        num /= divisor, den /= divisor;
    while (num > UINT32_MAX || den > UINT32_MAX) {
        num = (num + 1) / 2;
        den = (den + 1) / 2;
    }
    return {DWORD(num), DWORD(den)};
}

Fraction MovieRate(std::uint64_t frames, std::uint64_t recordMs, std::uint64_t soundSamples,
                   std::uint64_t samplesPerSec, bool& known) {
    known = true;
    if (frames == 0)
        return {1, 1};
    if (soundSamples > 0 && samplesPerSec > 0) {
        const std::uint64_t soundMs = soundSamples * 1000 / samplesPerSec;
        const std::uint64_t off = soundMs > recordMs ? soundMs - recordMs : recordMs - soundMs;
        if (off <= 1000 + recordMs / 100)
            return Reduced(frames * samplesPerSec, soundSamples);
    }
    if (recordMs == 0) {
        known = false; // stopped within the millisecond it started
        return {};
    }
    return Reduced(frames * 1000, recordMs);
}

} // namespace vistrel
