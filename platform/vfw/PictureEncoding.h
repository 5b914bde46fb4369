// The recording's picture encoded again for a new file: decoded, filtered
// by libavfilter (into the encoder's pixel format, or through a GIF
// palette) and encoded, every packet written into the new file with the
// time of its frame, repeats included.
#pragma once

#include "platform/vfw/FrameFilter.h"
#include "platform/vfw/MovieOutput.h"
#include "platform/vfw/StreamDecoder.h"
#include "platform/vfw/StreamEncoder.h"

#include <string>

namespace platform::vfw {

class PictureEncoding {
public:
    // The picture of `input` through `filter` (see FrameFilter; `palette`
    // for its second input) into the encoder `encoder`, set up by `setup`
    // once its size, format and times are known; adds its stream to `output`.
    ConversionError Open(const AVStream& input, const std::string& filter, const AVFrame* palette,
                         const char* encoder, const StreamEncoder::Setup& setup, bool refuse,
                         MovieOutput& output);
    // One packet of the recording's picture; null at the end.
    ConversionError Send(const AVPacket* packet);

private:
    ConversionError Filtered(AVFrame* frame);
    ConversionError Encoded(AVPacket* packet);

    StreamDecoder m_decoder;
    FrameFilter m_filter;
    StreamEncoder m_encoder;
    MovieOutput* m_output = nullptr;
    int m_index = -1;
};

} // namespace platform::vfw
