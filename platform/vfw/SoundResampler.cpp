// The recording's sound in the form an encoder takes.
#include "platform/vfw/SoundResampler.h"

#include <algorithm>

namespace platform::vfw {
namespace {

ConversionError Failed(int error) {
    return ConversionError::Step("the sound's conversion", error);
}

} // namespace

// Both contexts must already be open, because an encoder settles its frame_size while opening.
// This has to succeed before Resample, which uses the converter, the queue and the frame made here
// without checking them.
ConversionError SoundResampler::Open(const AVCodecContext& decoder, const AVCodecContext& encoder) {
    m_format = encoder.sample_fmt;
    m_channels = encoder.ch_layout.nb_channels;
    m_rate = encoder.sample_rate;
    m_inRate = decoder.sample_rate;
    // Encoders that take any length at a time get a second's worth.
    m_frameSize = encoder.frame_size > 0 ? encoder.frame_size : m_rate;
    // Both layouts are built from channel counts alone, so 2 channels become plain stereo whatever
    // order the decoder names.
    AVChannelLayout in{}, out{};
    av_channel_layout_default(&in, decoder.ch_layout.nb_channels);
    av_channel_layout_default(&out, m_channels);
    SwrContext* made = nullptr;
    int result = swr_alloc_set_opts2(&made, &out, m_format, m_rate, &in, decoder.sample_fmt,
                                     decoder.sample_rate, 0, nullptr);
    // Ownership is taken before the result is looked at, so every way out of here frees the
    // converter.
    m_resampler.reset(made);
    if (result >= 0)
        result = swr_init(m_resampler.get());
    if (result < 0)
        return Failed(result);
    // Room for two encoder frames is only a starting size, since av_audio_fifo_write enlarges the
    // queue when a write needs more.
    m_fifo.reset(av_audio_fifo_alloc(m_format, m_channels, m_frameSize * 2));
    m_frame.reset(av_frame_alloc());
    return m_fifo && m_frame ? ConversionError{} : Failed(AVERROR(ENOMEM));
}

// Input lengths rarely match the encoder's, so converted samples wait in m_fifo and leave in
// pieces of m_frameSize. With 600 queued, 1115 new ones and a frame size of 1024, one frame goes
// out and 691 stay for the next call. A sink's failure ends the call at once.
ConversionError SoundResampler::Resample(const AVFrame* frame, const Sink& sink) {
    // What the resampler gives for this input, plus what it still holds.
    const int in = frame ? frame->nb_samples : 0;
    // The delay is asked for in input samples so that it can be added to `in` before both are
    // scaled. 1024 samples from 44100 to 48000 with no delay give 1114.6, rounded up to 1115, plus
    // 16 to spare: 1131.
    const int room = int(av_rescale_rnd(swr_get_delay(m_resampler.get(), m_inRate) + in, m_rate,
                                        m_inRate, AV_ROUND_UP)) +
                     16;
    uint8_t** planes = nullptr;
    if (const int made =
            av_samples_alloc_array_and_samples(&planes, nullptr, m_channels, room, m_format, 0);
        made < 0)
        return Failed(made);
    // A null input makes libswresample give up the samples it still holds, which is how the end of
    // the sound gets out.
    const int got =
        swr_convert(m_resampler.get(), planes, room,
                    frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, in);
    // `queued` carries on either the converter's error or the queue's, so both buffers below are
    // freed before the one check.
    const int queued = got > 0 ? av_audio_fifo_write(m_fifo.get(), (void**)planes, got) : got;
    av_freep(&planes[0]);
    av_freep(&planes);
    if (queued < 0)
        return Failed(queued);
    while (av_audio_fifo_size(m_fifo.get()) >= m_frameSize)
        if (ConversionError e = Deliver(m_frameSize, sink); e.Failed())
            return e;
    // Only the end sends a short frame. Sent earlier, it would break the fixed frame length many
    // encoders insist on for all but the last.
    if (!frame && av_audio_fifo_size(m_fifo.get()) > 0)
        return Deliver(av_audio_fifo_size(m_fifo.get()), sink);
    return {};
}

// The caller must have at least `samples` in the queue, as a short read counts as an error. The
// sink only borrows the frame: the next call clears it.
ConversionError SoundResampler::Deliver(int samples, const Sink& sink) {
    // Unreferencing also resets the fields, so they are all set again, and before
    // av_frame_get_buffer, which works out the buffer's size from them. The fresh buffer leaves
    // alone any earlier one the encoder still refers to.
    av_frame_unref(m_frame.get());
    m_frame->nb_samples = samples;
    m_frame->format = m_format;
    m_frame->sample_rate = m_rate;
    av_channel_layout_default(&m_frame->ch_layout, m_channels);
    if (const int made = av_frame_get_buffer(m_frame.get(), 0); made < 0)
        return Failed(made);
    if (const int read = av_audio_fifo_read(m_fifo.get(), (void**)m_frame->data, samples);
        read < samples)
        return Failed(read < 0 ? read : AVERROR_BUG);
    // Times are in samples: frames of 1024 get 0, 1024, 2048 and so on. The count moves on before
    // the sink runs, whether or not the sink succeeds.
    m_frame->pts = m_next;
    m_next += samples;
    return sink(m_frame.get());
}

} // namespace platform::vfw
