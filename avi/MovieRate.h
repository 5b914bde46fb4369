// The frame rate a recording is saved with: the exact fraction of frames
// over the time recorded, so that the movie lasts as long as the recording.
#pragma once

#include "platform/Records.h"

#include <cstdint>

namespace vistrel {

struct Fraction {
    DWORD num = 1;
    DWORD den = 1;
};

// num / den reduced, and halved until both fit a DWORD.
Fraction Reduced(std::uint64_t num, std::uint64_t den);

// The rate of `frames` taken in `recordMs` of recording time. With sound
// (`soundSamples` at `samplesPerSec`), the sound card's clock is the
// measure: the duration of the sound written, so picture and sound end
// together (see the definition for why the two cannot be far apart). No
// frames, or no time: 1 frame a second, or nothing to say (`known` false).
Fraction MovieRate(std::uint64_t frames, std::uint64_t recordMs, std::uint64_t soundSamples,
                   std::uint64_t samplesPerSec, bool& known);

// How a recording that was cut off (a crash, a kill) is timed when it is
// saved later: `frames` frames and `soundSamples` of sound at
// `samplesPerSec` (none: 0), of which `framesBeforeSoundEnd` frames were
// written before the last of the sound; `pace` is the rate the recording
// last noted (or began with). The sound track is to last `soundSamples` of
// the result: longer than the sound written when the end of it never left
// the sound device (see the definition).
struct CutOffTiming {
    Fraction rate;
    std::uint64_t soundSamples = 0;
};
CutOffTiming CutOffMovieTiming(std::uint64_t frames, std::uint64_t framesBeforeSoundEnd,
                               std::uint64_t soundSamples, std::uint64_t samplesPerSec,
                               Fraction pace);

} // namespace vistrel
