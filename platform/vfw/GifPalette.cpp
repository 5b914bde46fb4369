// The colours of a GIF animation, made for the clip.
#include "platform/vfw/GifPalette.h"

namespace platform::vfw {

// Colours counted over all pictures; each picture then drawn with its
// nearest, dithered, only where it changed.
const char* const kPaletteMaking = "palettegen=stats_mode=full";
const char* const kPaletteUse = "paletteuse=dither=sierra2_4a:diff_mode=rectangle";

// Takes an input that is already open and reads it to its end, so a caller that needs the pictures
// again must open another one. A decoded picture goes from the decoder into the filter, and
// whatever the filter gives back ends in m_palette.
ConversionError GifPalette::Make(MovieInput& input, const Progress& progress) {
    const AVStream& video = *input.Video();
    if (ConversionError e = m_decoder.Open(video); e.Failed())
        return e;
    if (ConversionError e = m_filter.Open(m_decoder.Context(), video.time_base, kPaletteMaking);
        e.Failed())
        return e;
    // The clone is a reference of its own, so the palette stays valid after the filter's frame is
    // released.
    const auto keep = [this](AVFrame* frame) {
        m_palette.reset(av_frame_clone(frame));
        return m_palette ? ConversionError{}
                         : ConversionError::Step("the palette", AVERROR(ENOMEM));
    };
    const auto filter = [&](AVFrame* frame) { return m_filter.Filter(frame, keep); };
    PacketPtr packet(av_packet_alloc());
    if (!packet)
        return ConversionError::Step("the palette", AVERROR(ENOMEM));
    ConversionError error;
    while (input.Read(packet.get(), error)) {
        const bool picture = packet->stream_index == video.index;
        // Taken before the unref below, which clears the packet's time and stream index.
        const double fraction = input.Fraction(*packet);
        ConversionError e = picture ? m_decoder.Decode(packet.get(), filter) : ConversionError{};
        av_packet_unref(packet.get());
        if (e.Failed() || (e = progress(fraction)).Failed())
            return e;
    }
    if (error.Failed())
        return error;
    // The order matters: the decoder gives up its delayed pictures first, then the filter is told
    // its input has ended, and only then does palettegen give its one frame.
    if (ConversionError e = m_decoder.Decode(nullptr, filter); e.Failed())
        return e;
    if (ConversionError e = m_filter.Filter(nullptr, keep); e.Failed())
        return e;
    return m_palette ? ConversionError{}
                     : ConversionError{AVIERR_NODATA, "the clip has no picture"};
}

} // namespace platform::vfw
