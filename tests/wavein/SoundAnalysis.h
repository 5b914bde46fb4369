// Measures of recorded sound for the tests: the tone's frequency, the
// largest step between neighbouring samples (a gap in a sine shows as a
// jump) and the length of leading silence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vistrel::test {

// Frequency of a tone in the first channel of interleaved samples, from the
// mean of its periods between rising zero crossings (gaps left out).
double ToneFrequency(const std::vector<std::int16_t>& samples, int channels, int rate);
// How far the first channel strays from a sine of `hz` that runs on without
// a break: each sample against the one the two before it predict. A gap or a
// repeated stretch shows as a large value; from frame `from` on.
double LargestBreak(const std::vector<std::int16_t>& samples, int channels, double hz, int rate,
                    std::size_t from = 0);
// The amplitude of the `hz` component of the first channel over `frames`
// frames from `from` (Goertzel's filter): about 16384 for a half-scale sine
// of that frequency, near 0 where it is absent.
double ToneLevel(const std::vector<std::int16_t>& samples, int channels, double hz, int rate,
                 std::size_t from, std::size_t frames);
// Frames at the start whose first channel stays within `threshold` of 0.
std::size_t LeadingSilence(const std::vector<std::int16_t>& samples, int channels,
                           int threshold = 64);
// The longest run of frames anywhere whose first channel stays within
// `threshold` of 0.
std::size_t LongestSilence(const std::vector<std::int16_t>& samples, int channels,
                           int threshold = 64);

} // namespace vistrel::test
