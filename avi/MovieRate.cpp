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

// With sound, the sound card's clock is the master: the movie lasts as long
// as its sound, and the picture is fitted to it. The two clocks cannot
// disagree by much: the wave-in device holds its sound to real time within
// a few tenths of a second and a percent (what it fails to deliver enters
// as silence, what it delivers beyond real time is left out), and a pause
// stops both at the same tick.
// What they still disagree by (a sound card's crystal is off by a few parts
// in ten thousand) is taken out of the picture's pace, so that picture and
// sound end together however long the recording.
Fraction MovieRate(std::uint64_t frames, std::uint64_t recordMs, std::uint64_t soundSamples,
                   std::uint64_t samplesPerSec, bool& known) {
    known = true;
    if (frames == 0)
        return {1, 1};
    if (soundSamples > 0 && samplesPerSec > 0)
        return Reduced(frames * samplesPerSec, soundSamples);
    if (recordMs == 0) {
        known = false; // stopped within the millisecond it started
        return {};
    }
    return Reduced(frames * 1000, recordMs);
}

} // namespace vistrel
