// The recording's sound encoded for a new file: decoded, resampled into
// the encoder's form and rate, encoded, every packet written into the new
// file; the sound starts where the picture does and keeps its length.
#pragma once

#include "platform/vfw/MovieOutput.h"
#include "platform/vfw/SoundResampler.h"
#include "platform/vfw/StreamDecoder.h"
#include "platform/vfw/StreamEncoder.h"

namespace platform::vfw {

class SoundEncoding {
public:
    // The sound of `input` into the encoder `encoder` at `rate` samples a
    // second (0: the recording's), `bitsPerChannel` a second for each channel;
    // adds its stream to `output`.
    ConversionError Open(const AVStream& input, const char* encoder, int rate,
                         std::int64_t bitsPerChannel, bool refuse, MovieOutput& output);
    // One packet of the recording's sound; null at the end.
    ConversionError Send(const AVPacket* packet);

private:
    ConversionError Encoded(AVPacket* packet);

    StreamDecoder m_decoder;
    SoundResampler m_resampler;
    StreamEncoder m_encoder;
    MovieOutput* m_output = nullptr;
    int m_index = -1;
};

} // namespace platform::vfw
