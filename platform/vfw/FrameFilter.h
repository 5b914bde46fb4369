// A libavfilter graph over the frames of one video stream: the frames in
// at "in", a second input "palette" fed once where the description takes
// one, the frames out of the end. Format conversions, the GIF palette's
// making and use: all libavfilter's, none of ours.
#pragma once

#include "platform/vfw/ConversionError.h"
#include "platform/vfw/LibavOwners.h"

#include <functional>
#include <string>

namespace platform::vfw {

class FrameFilter {
public:
    using Sink = std::function<ConversionError(AVFrame* frame)>;

    // Frames of the decoder's size and format, with times in `timeBase`;
    // `description` reads from [in] (and [palette] when `palette` is given)
    // and writes to [out].
    ConversionError Open(const AVCodecContext& decoder, AVRational timeBase,
                         const std::string& description, const AVFrame* palette = nullptr);
    // What comes out.
    int Width() const;
    int Height() const;
    AVPixelFormat Format() const;
    AVRational TimeBase() const;
    // Filters `frame` (null: the end) and hands every frame ready to `sink`.
    ConversionError Filter(AVFrame* frame, const Sink& sink);

private:
    ConversionError Source(const char* name, const AVFrame& like, AVRational timeBase,
                           AVFilterContext*& source);
    ConversionError Drain(const Sink& sink);

    FilterGraphPtr m_graph;
    AVFilterContext* m_in = nullptr;
    AVFilterContext* m_out = nullptr;
    FramePtr m_frame;
};

} // namespace platform::vfw
