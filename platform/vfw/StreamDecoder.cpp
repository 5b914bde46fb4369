// The decoder of one stream.
#include "platform/vfw/StreamDecoder.h"

namespace platform::vfw {

// Must succeed before Context or Decode is used, as both go through m_context unchecked. The
// stream's parameters are copied into the context, so they have to be in place before
// avcodec_open2 reads them.
ConversionError StreamDecoder::Open(const AVStream& stream) {
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!codec)
        return {AVIERR_NOCOMPRESSOR, std::string("no decoder reads the recording's ") +
                                         avcodec_get_name(stream.codecpar->codec_id)};
    m_context.reset(avcodec_alloc_context3(codec));
    m_frame.reset(av_frame_alloc());
    if (!m_context || !m_frame)
        return ConversionError::Step("the decoder", AVERROR(ENOMEM));
    if (const int copied = avcodec_parameters_to_context(m_context.get(), stream.codecpar);
        copied < 0)
        return ConversionError::Step("the decoder", copied);
    // The decoder needs the unit of the packets' times to work out times of its own, and the
    // copied parameters do not include it.
    m_context->pkt_timebase = stream.time_base;
    m_context->thread_count = 0; // as many as the machine has
    if (const int opened = avcodec_open2(m_context.get(), codec, nullptr); opened < 0)
        return ConversionError::Step(std::string("the decoder ") + codec->name, opened);
    return {};
}

// One packet may give no frame, one or several, so the loop runs until the decoder asks for more
// input or reports its end. Emptying it each time also leaves it ready to accept the next packet.
ConversionError StreamDecoder::Decode(const AVPacket* packet, const Sink& sink) {
    const int sent = avcodec_send_packet(m_context.get(), packet);
    // AVERROR_EOF means the end was already announced. That is let through, so a second null
    // packet does no harm.
    if (sent < 0 && sent != AVERROR_EOF)
        return ConversionError::Reading(sent);
    for (;;) {
        const int got = avcodec_receive_frame(m_context.get(), m_frame.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return {};
        if (got < 0)
            return ConversionError::Reading(got);
        // The best-effort time stands in where a frame has no usable pts of its own, for example
        // by falling back on the packet's dts.
        m_frame->pts = m_frame->best_effort_timestamp;
        ConversionError e = sink(m_frame.get());
        // The frame is released before the sink's result is tested, so a failure leaves no picture
        // held. A sink that wants to keep the frame must take its own reference.
        av_frame_unref(m_frame.get());
        if (e.Failed())
            return e;
    }
}

} // namespace platform::vfw
