// One libavcodec encoder of a conversion: frames in, packets out (each to
// a sink, in order), opened by the encoder's name with its settings.

#pragma once

#include "platform/vfw/ConversionError.h"
#include "platform/vfw/LibavOwners.h"

#include <functional>

namespace platform::vfw {

class StreamEncoder {
public:
    using Sink = std::function<ConversionError(AVPacket* packet)>;
    // Sets the encoder's size, format, rate...; `options` take the encoder's own.
    using Setup = std::function<void(AVCodecContext& context, AVDictionary*& options)>;

    // `refuse`: the encoder refuses to start, as one does with settings it
    // cannot take (a test's fault).
    ConversionError Open(const char* name, bool globalHeader, bool refuse, const Setup& setup);
    AVCodecContext& Context() { return *m_context; }
    // Encodes `frame` (null: the end) and hands every packet ready to `sink`.
    ConversionError Encode(const AVFrame* frame, const Sink& sink);

private:
    CodecContextPtr m_context;
    PacketPtr m_packet;
    std::string m_name;
};

} // namespace platform::vfw
