// Where the sound device's filled buffers go: the open recording of the
// active document, which knows its audio stream and position.
#pragma once

#include "platform/Records.h"

namespace platform {

class SoundSink {
public:
    virtual ~SoundSink() = default;
    // Called from the wave-in notification thread with each filled buffer.
    virtual void WriteSound(const WAVEHDR& header, const WAVEFORMATEX& format) = 0;
};

} // namespace platform
