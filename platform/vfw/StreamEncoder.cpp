// One libavcodec encoder of a conversion.
#include "platform/vfw/StreamEncoder.h"

namespace platform::vfw {

// Must succeed before Context or Encode is used. `setup` runs between allocation and
// avcodec_open2, the only time when size, format and rate can still be chosen.
ConversionError StreamEncoder::Open(const char* name, bool globalHeader, bool refuse,
                                    const Setup& setup) {
    m_name = name;
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec)
        return ConversionError::Missing(name);
    m_context.reset(avcodec_alloc_context3(codec));
    m_packet.reset(av_packet_alloc());
    if (!m_context || !m_packet)
        return ConversionError::Refused(name, AVERROR(ENOMEM));
    // Starts null, since libavutil creates the dictionary at the first entry. avcodec_open2 leaves
    // the entries it did not recognise in it, so it is freed whether or not opening worked.
    AVDictionary* options = nullptr;
    setup(*m_context, options);
    // Added after `setup`, so a setup that assigns the flags outright cannot drop it. The codec's
    // headers then go into extradata instead of the packets.
    if (globalHeader)
        m_context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int opened = refuse ? AVERROR(EINVAL) : avcodec_open2(m_context.get(), codec, &options);
    av_dict_free(&options);
    return opened < 0 ? ConversionError::Refused(name, opened) : ConversionError{};
}

// An encoder may hold frames back, so a call can hand on no packet or several. Only the null frame
// brings out the last ones, after which the encoder takes no more frames.
ConversionError StreamEncoder::Encode(const AVFrame* frame, const Sink& sink) {
    const int sent = avcodec_send_frame(m_context.get(), frame);
    if (sent < 0 && sent != AVERROR_EOF)
        return ConversionError::Step("the encoder " + m_name, sent);
    for (;;) {
        const int got = avcodec_receive_packet(m_context.get(), m_packet.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return {};
        if (got < 0)
            return ConversionError::Step("the encoder " + m_name, got);
        ConversionError e = sink(m_packet.get());
        // The sink has the packet only for the length of its call. It is emptied before a failure
        // returns, so nothing stays held.
        av_packet_unref(m_packet.get());
        if (e.Failed())
            return e;
    }
}

} // namespace platform::vfw
