// Measures of recorded sound.
#include "tests/wavein/SoundAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vistrel::test {

// Measures interleaved 16-bit sound by its first channel alone: the pitch of a tone, breaks in its
// wave, its level, and stretches of silence. The functions share no state, and positions and
// lengths are in frames, not samples. The pitch comes from the distances between upward zero
// crossings, averaged after those far from the median are dropped; fewer than two crossings give
// 0.
double ToneFrequency(const std::vector<std::int16_t>& samples, int channels, int rate) {
    const std::size_t frames = samples.size() / channels;
    std::vector<std::size_t> periods;
    for (std::size_t i = 1, last = 0; i < frames; ++i) {
        if (samples[(i - 1) * channels] < 0 && samples[i * channels] >= 0) {
            // Crossings are found from frame 1 on, so 0 can stand for none yet.
            if (last)
                periods.push_back(i - last);
            last = i;
        }
    }
    if (periods.empty())
        return 0;
    // The mean of the whole periods: a stretch of silence (a gap where a
    // pause was) is no period of the tone.
    std::vector<std::size_t> sorted = periods;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = double(sorted[sorted.size() / 2]);
    double sum = 0;
    std::size_t count = 0;
    for (const std::size_t p : periods)
        if (p < 1.5 * median && p > 0.5 * median)
            sum += double(p), ++count;
    // At 48000 Hz, periods of 48, 48 and 480 have the median 48; the 480 is dropped, and 48000 * 2
    // / 96 gives 1000 Hz.
    return count ? rate * double(count) / sum : 0;
}

// In a steady sine each sample is 2cos(w) times the one before, less the one before that, whatever
// its phase or loudness. The largest departure from this shows a jump; rounding to whole samples
// leaves a small one even in an unbroken tone.
double LargestBreak(const std::vector<std::int16_t>& samples, int channels, double hz, int rate,
                    std::size_t from) {
    const double k = 2 * std::cos(2 * M_PI * hz / rate);
    const std::size_t frames = samples.size() / channels;
    double largest = 0;
    // Two earlier frames are needed for a prediction, so fewer than three from the start position
    // give 0.
    for (std::size_t i = from + 2; i < frames; ++i) {
        const double predicted = k * samples[(i - 1) * channels] - samples[(i - 2) * channels];
        largest = std::max(largest, std::abs(samples[i * channels] - predicted));
    }
    return largest;
}

std::size_t LeadingSilence(const std::vector<std::int16_t>& samples, int channels, int threshold) {
    const std::size_t frames = samples.size() / channels;
    std::size_t i = 0;
    while (i < frames && std::abs(samples[i * channels]) <= threshold)
        ++i;
    return i;
}

} // namespace vistrel::test

namespace vistrel::test {

std::size_t LongestSilence(const std::vector<std::int16_t>& samples, int channels, int threshold) {
    std::size_t longest = 0, run = 0;
    for (std::size_t i = 0; i + std::size_t(channels) <= samples.size();
         i += std::size_t(channels)) {
        // A sample exactly at the threshold still counts as silent; one louder frame starts the
        // run again.
        run = std::abs(samples[i]) <= threshold ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// A Goertzel filter tuned to one frequency, scaled to give the tone's amplitude: over whole
// periods, 480 frames of amplitude 1000 reach a magnitude of 240000, and 2 * 240000 / 480 = 1000.
double ToneLevel(const std::vector<std::int16_t>& samples, int channels, double hz, int rate,
                 std::size_t from, std::size_t frames) {
    const std::size_t end = std::min(samples.size() / std::size_t(channels), from + frames);
    if (end <= from)
        return 0;
    const double w = 2 * M_PI * hz / rate;
    const double coefficient = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = from; i < end; ++i) {
        const double s0 = samples[i * std::size_t(channels)] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // Rounding can take a power near zero below it, which would make the root NaN.
    return 2 * std::sqrt(std::max(0.0, power)) / double(end - from);
}

} // namespace vistrel::test
