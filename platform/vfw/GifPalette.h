// The 256 colours of a GIF animation, made for the clip: libavfilter's
// palettegen over every picture of the recording, read once before the
// animation is written (a second reading then uses it), so that memory
// stays bounded whatever the clip's length.
#pragma once

#include "platform/vfw/FrameFilter.h"
#include "platform/vfw/MovieInput.h"
#include "platform/vfw/StreamDecoder.h"

#include <functional>

namespace platform::vfw {

class GifPalette {
public:
    // Called with how far the reading is (0 to 1); an error stops it.
    using Progress = std::function<ConversionError(double fraction)>;

    ConversionError Make(MovieInput& input, const Progress& progress);
    const AVFrame* Frame() const { return m_palette.get(); }

private:
    StreamDecoder m_decoder;
    FrameFilter m_filter;
    FramePtr m_palette;
};

// The filters that make the palette and use it (the same in a benchmark's
// ffmpeg command line).
extern const char* const kPaletteMaking;
extern const char* const kPaletteUse;

} // namespace platform::vfw
