// The frame rate a recording is saved with.
#include "avi/MovieRate.h"

#include <algorithm>
#include <cmath>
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

namespace {

// Within a factor of two of each other.
bool Near(Fraction a, Fraction b) {
    const long double x = (long double)a.num * b.den, y = (long double)b.num * a.den;
    return x <= 2 * y && y <= 2 * x;
}

} // namespace

// Sound reaches the movie a device buffer (a second) at a time, frames a
// tick at a time, each as it comes: what the movie holds of its sound ends
// where the last buffer handed over ended, while its picture goes on to the
// moment it was cut off, up to a second later. The end of the picture is
// the end of the recording; the end of the sound is not. So the order in
// which they were written says where both are there: the frames written
// before the last sound were taken during that sound, and the sound's clock
// gives their pace, as the sound does at a stop. The frames after it keep
// that pace, and silence stands in for the sound that never left the
// device, so picture and sound end together and nothing recorded is lost.
CutOffTiming CutOffMovieTiming(std::uint64_t frames, std::uint64_t framesBeforeSoundEnd,
                               std::uint64_t soundSamples, std::uint64_t samplesPerSec,
                               Fraction pace) {
    if (frames == 0 || soundSamples == 0 || samplesPerSec == 0)
        return {pace, soundSamples};
    const std::uint64_t before = std::min(framesBeforeSoundEnd, frames);
    Fraction rate = before > 0 ? Reduced(before * samplesPerSec, soundSamples) : pace;
    if (!Near(rate, pace)) // not a recording's order: the pace it noted is safer
        rate = pace;
    const long double seconds = (long double)frames * rate.den / rate.num;
    const long double needed = std::ceil(seconds * samplesPerSec - 1e-6L);
    const std::uint64_t lasting =
        std::uint64_t(std::min<long double>(needed, (long double)UINT32_MAX));
    return {rate, std::max(soundSamples, lasting)};
}

} // namespace vistrel
