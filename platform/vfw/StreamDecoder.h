// The decoder of one stream of a movie read through libavformat: packets
// in, frames out (each to a sink, in order), with their times kept.
#pragma once

#include "platform/vfw/ConversionError.h"
#include "platform/vfw/LibavOwners.h"

#include <functional>

namespace platform::vfw {

class StreamDecoder {
public:
    using Sink = std::function<ConversionError(AVFrame* frame)>;

    ConversionError Open(const AVStream& stream);
    const AVCodecContext& Context() const { return *m_context; }
    // Decodes `packet` (null: the end) and hands every frame ready to `sink`.
    ConversionError Decode(const AVPacket* packet, const Sink& sink);

private:
    CodecContextPtr m_context;
    FramePtr m_frame;
};

} // namespace platform::vfw
