// The recording's sound encoded for a new file.
#include "platform/vfw/SoundEncoding.h"

namespace platform::vfw {

// The resampler is opened after both codecs because it converts from the decoder's form into the
// one the opened encoder has settled on.
ConversionError SoundEncoding::Open(const AVStream& input, const char* encoder, int rate,
                                    std::int64_t bitsPerChannel, bool refuse, MovieOutput& output) {
    m_output = &output;
    if (ConversionError e = m_decoder.Open(input); e.Failed())
        return e;
    const AVCodecContext& decoded = m_decoder.Context();
    const int channels = decoded.ch_layout.nb_channels;
    const auto sound = [&](AVCodecContext& c, AVDictionary*&) {
        c.sample_rate = rate ? rate : decoded.sample_rate;
        // Only the number of channels is taken from the recording; their layout is the default for
        // that number.
        av_channel_layout_default(&c.ch_layout, channels);
        // The first format the encoder lists, or 16-bit samples when it lists none.
        c.sample_fmt = c.codec->sample_fmts ? c.codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        // One tick is one sample, so times can be counted in samples.
        c.time_base = AVRational{1, c.sample_rate};
        // Grows with the channels: 64000 for each makes 128000 for stereo.
        c.bit_rate = bitsPerChannel * channels;
    };
    if (ConversionError e = m_encoder.Open(encoder, output.WantsGlobalHeader(), refuse, sound);
        e.Failed())
        return e;
    if (ConversionError e = m_resampler.Open(decoded, m_encoder.Context()); e.Failed())
        return e;
    return output.AddEncoded(m_encoder.Context(), false, m_index);
}

ConversionError SoundEncoding::Send(const AVPacket* packet) {
    const auto encode = [this](AVFrame* frame) {
        return m_encoder.Encode(frame, [this](AVPacket* p) { return Encoded(p); });
    };
    const auto resample = [&](AVFrame* frame) { return m_resampler.Resample(frame, encode); };
    ConversionError e = m_decoder.Decode(packet, resample);
    // At the end the resampler is emptied before the encoder, as its last samples still have to be
    // encoded.
    if (e.Failed() || packet)
        return e;
    if (e = m_resampler.Resample(nullptr, encode); e.Failed())
        return e;
    return m_encoder.Encode(nullptr, [this](AVPacket* p) { return Encoded(p); });
}

ConversionError SoundEncoding::Encoded(AVPacket* packet) {
    return m_output->Write(packet, m_index, m_encoder.Context().time_base);
}

} // namespace platform::vfw
