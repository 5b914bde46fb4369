// Where a recorder's filled buffers go: the generator that owns it, which
// knows its audio stream and position.
#pragma once

#include "platform/Records.h"

namespace vistrel {

class SoundSink {
public:
    virtual ~SoundSink() = default;
    // Called from the wave-in notification thread with each filled buffer.
    virtual void WriteSound(const WAVEHDR& header, const WAVEFORMATEX& format) = 0;
};

} // namespace vistrel
