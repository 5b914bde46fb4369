// The recording's picture encoded again for a new file.
#include "platform/vfw/PictureEncoding.h"

namespace platform::vfw {

// The stages open front to back because each is set up from the one before: the filter from the
// decoder's context, the encoder from the filter's size, format and time base, the new stream from
// the opened encoder. The first failure ends the chain. `output` is kept by pointer for the
// packets to come, so it has to outlive the sending.
ConversionError PictureEncoding::Open(const AVStream& input, const std::string& filter,
                                      const AVFrame* palette, const char* encoder,
                                      const StreamEncoder::Setup& setup, bool refuse,
                                      MovieOutput& output) {
    m_output = &output;
    if (ConversionError e = m_decoder.Open(input); e.Failed())
        return e;
    if (ConversionError e = m_filter.Open(m_decoder.Context(), input.time_base, filter, palette);
        e.Failed())
        return e;
    // An average rate with a zero numerator is unknown; the stream's base rate then stands in.
    const AVRational rate = input.avg_frame_rate.num ? input.avg_frame_rate : input.r_frame_rate;
    const auto picture = [&](AVCodecContext& c, AVDictionary*& options) {
        c.width = m_filter.Width();
        c.height = m_filter.Height();
        c.pix_fmt = m_filter.Format();
        c.sample_aspect_ratio = AVRational{1, 1};
        c.time_base = m_filter.TimeBase();
        c.framerate = rate;
        // Runs last, so the caller's setup sees the picture's values and may replace them.
        setup(c, options);
    };
    if (ConversionError e = m_encoder.Open(encoder, output.WantsGlobalHeader(), refuse, picture);
        e.Failed())
        return e;
    return output.AddEncoded(m_encoder.Context(), true, m_index);
}

ConversionError PictureEncoding::Send(const AVPacket* packet) {
    ConversionError e =
        m_decoder.Decode(packet, [this](AVFrame* frame) { return Filtered(frame); });
    // Only the null packet goes on from here. The stages are emptied in the order the data takes,
    // filter before encoder: an encoder told of the end first could not take the frames the filter
    // still gives out.
    if (e.Failed() || packet)
        return e;
    if (e = Filtered(nullptr); e.Failed())
        return e;
    return m_encoder.Encode(nullptr, [this](AVPacket* p) { return Encoded(p); });
}

// A decoded frame (null: the end) through the filter and into the encoder.
ConversionError PictureEncoding::Filtered(AVFrame* frame) {
    return m_filter.Filter(frame, [this](AVFrame* filtered) {
        filtered->pict_type = AV_PICTURE_TYPE_NONE; // the encoder chooses its key frames
        return m_encoder.Encode(filtered, [this](AVPacket* p) { return Encoded(p); });
    });
}

ConversionError PictureEncoding::Encoded(AVPacket* packet) {
    return m_output->Write(packet, m_index, m_encoder.Context().time_base);
}

} // namespace platform::vfw
