// A libavfilter graph over the frames of one video stream.
#include "platform/vfw/FrameFilter.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

namespace platform::vfw {
namespace {

// Builds a filter graph from a textual description and pushes decoded frames through it. Open must
// succeed before anything else is called: it creates the end points, links the description between
// them, configures the graph and feeds the palette if there is one. Filter then puts in one frame
// at a time, and Drain hands on whatever the graph has ready, which may be none or several. The
// graph owns its filters, so the pointers to its ends live only as long as it does.
ConversionError Failed(int error) {
    return ConversionError::Step("the picture's filter", error);
}

// One input or output of the description, by its label.
AVFilterInOut* Pad(const char* name, AVFilterContext* filter, AVFilterInOut* next) {
    AVFilterInOut* pad = avfilter_inout_alloc();
    if (!pad)
        return nullptr;
    pad->name = av_strdup(name);
    pad->filter_ctx = filter;
    pad->pad_idx = 0;
    pad->next = next;
    return pad;
}

} // namespace

// The input's properties are fixed here as text: a 640x480 picture timed in fifteenths gives
// "video_size=640x480", its pixel format's number and "time_base=1/15", with square pixels.
ConversionError FrameFilter::Source(const char* name, const AVFrame& like, AVRational timeBase,
                                    AVFilterContext*& source) {
    const std::string args =
        "video_size=" + std::to_string(like.width) + "x" + std::to_string(like.height) +
        ":pix_fmt=" + std::to_string(like.format) + ":time_base=" + std::to_string(timeBase.num) +
        "/" + std::to_string(timeBase.den) + ":pixel_aspect=1/1";
    const int made = avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), name,
                                                  args.c_str(), nullptr, m_graph.get());
    return made < 0 ? Failed(made) : ConversionError{};
}

ConversionError FrameFilter::Open(const AVCodecContext& decoder, AVRational timeBase,
                                  const std::string& description, const AVFrame* palette) {
    m_graph.reset(avfilter_graph_alloc());
    m_frame.reset(av_frame_alloc());
    if (!m_graph || !m_frame)
        return Failed(AVERROR(ENOMEM));
    // Pictures scaled in slices by several threads differ at the seams (the
    // chroma rows there by up to 22 levels), so a movie would depend on the
    // machine's cores; the encoder after the filter is the dear part anyway.
    m_graph->nb_threads = 1;
    // Only carries the three fields Source reads; it holds no buffers, so there is nothing to
    // release.
    AVFrame like{};
    like.width = decoder.width;
    like.height = decoder.height;
    like.format = decoder.pix_fmt;
    if (ConversionError e = Source("in", like, timeBase, m_in); e.Failed())
        return e;
    AVFilterContext* paletteIn = nullptr;
    if (palette)
        if (ConversionError e = Source("palette", *palette, timeBase, paletteIn); e.Failed())
            return e;
    if (const int made = avfilter_graph_create_filter(&m_out, avfilter_get_by_name("buffersink"),
                                                      "out", nullptr, nullptr, m_graph.get());
        made < 0)
        return Failed(made);
    // Named from the outside: "outputs" are the open ends of the sources, which feed the
    // description's [in] and [palette], and "inputs" is the sink that takes its [out].
    AVFilterInOut* outputs =
        Pad("in", m_in, palette ? Pad("palette", paletteIn, nullptr) : nullptr);
    AVFilterInOut* inputs = Pad("out", m_out, nullptr);
    const std::string graph =
        std::string("[in]") + (palette ? "[palette]" : "") + description + "[out]";
    int parsed = outputs && inputs ? avfilter_graph_parse_ptr(m_graph.get(), graph.c_str(), &inputs,
                                                              &outputs, nullptr)
                                   : AVERROR(ENOMEM);
    // The parser leaves in both lists whatever it did not link, so they are freed on success and
    // failure alike.
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    // Links are checked and formats settled here, which has to come before the first frame and
    // before the sink's size, format or time base is asked for.
    if (parsed >= 0)
        parsed = avfilter_graph_config(m_graph.get(), nullptr);
    if (parsed < 0)
        return Failed(parsed);
    if (!palette)
        return {};
    // The palette is there from the start and stays to the end.
    FramePtr copy(av_frame_clone(palette));
    if (!copy)
        return Failed(AVERROR(ENOMEM));
    copy->pts = 0;
    int fed = av_buffersrc_add_frame(paletteIn, copy.get());
    // A null frame ends the palette input, so the graph does not wait for a second one.
    if (fed >= 0)
        fed = av_buffersrc_add_frame(paletteIn, nullptr);
    return fed < 0 ? Failed(fed) : ConversionError{};
}

int FrameFilter::Width() const {
    return av_buffersink_get_w(m_out);
}
int FrameFilter::Height() const {
    return av_buffersink_get_h(m_out);
}
AVPixelFormat FrameFilter::Format() const {
    return AVPixelFormat(av_buffersink_get_format(m_out));
}
AVRational FrameFilter::TimeBase() const {
    return av_buffersink_get_time_base(m_out);
}

ConversionError FrameFilter::Filter(AVFrame* frame, const Sink& sink) {
    // With KEEP_REF the caller's frame remains its own to reuse or release.
    if (const int fed = av_buffersrc_add_frame_flags(m_in, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
        fed < 0)
        return Failed(fed);
    return Drain(sink);
}

ConversionError FrameFilter::Drain(const Sink& sink) {
    for (;;) {
        const int got = av_buffersink_get_frame(m_out, m_frame.get());
        // EAGAIN means the graph needs more input and EOF that it has given its last frame;
        // neither is an error.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return {};
        if (got < 0)
            return Failed(got);
        ConversionError e = sink(m_frame.get());
        // Released before the sink's error is looked at, as the same frame is refilled each round;
        // a sink that wants the picture longer needs its own reference.
        av_frame_unref(m_frame.get());
        if (e.Failed())
            return e;
    }
}

} // namespace platform::vfw
