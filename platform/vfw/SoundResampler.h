// The recording's sound in the form and at the rate an encoder takes
// (libswresample), cut into the encoder's frames: every sample goes
// through, the last frame is the rest, and the frames' times count the
// samples from the start, so the sound lasts as long as it did.
#pragma once

#include "platform/vfw/ConversionError.h"
#include "platform/vfw/LibavOwners.h"

#include <functional>

namespace platform::vfw {

class SoundResampler {
public:
    using Sink = std::function<ConversionError(AVFrame* frame)>;

    ConversionError Open(const AVCodecContext& decoder, const AVCodecContext& encoder);
    // Takes `frame` (null: the end) and hands every whole frame to `sink`,
    // at the end also the rest.
    ConversionError Resample(const AVFrame* frame, const Sink& sink);

private:
    ConversionError Deliver(int samples, const Sink& sink);

    ResamplerPtr m_resampler;
    AudioFifoPtr m_fifo;
    FramePtr m_frame;
    AVSampleFormat m_format = AV_SAMPLE_FMT_NONE;
    int m_channels = 0;
    int m_rate = 0;
    int m_inRate = 0;
    int m_frameSize = 0;
    std::int64_t m_next = 0; // samples handed on
};

} // namespace platform::vfw
