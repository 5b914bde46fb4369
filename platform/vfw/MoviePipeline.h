// Writes a new file of another kind from a complete AVI recording, with
// libavformat, libavcodec, libavfilter and libswresample (see
// MovieConverter.h for what each kind holds). Built into the conversion
// module, which the program loads only when it converts.
#pragma once

#include "platform/vfw/ConversionError.h"
#include "platform/vfw/MovieConverter.h"

#include <string>

namespace platform::vfw {

class MoviePipeline {
public:
    // `refuseEncoder`: the encoders refuse to start (a test's fault).
    MoviePipeline(ConversionSettings settings, bool refuseEncoder, ConversionProgress progress);
    ConversionError Convert(const std::string& source, const std::string& target);

    // The encoders' settings for a quality (0..10000, -1 the default).
    static int H264Crf(int quality);
    static int Vp9Crf(int quality);

private:
    ConversionError Report(double fraction);

    ConversionSettings m_settings;
    bool m_refuseEncoder;
    ConversionProgress m_progress;
    int m_lastPercent = -1;
};

} // namespace platform::vfw
