// Owners of libav* objects: each freed by its library's own call, on every
// path, by whoever made it.
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

namespace platform::vfw {

// Lets one stateless deleter serve all the owner aliases below, the pointer's type choosing the
// overload. unique_ptr calls it only for a pointer that is not null. The calls that take an
// address also null the pointer, but that is just the parameter here.
struct LibavFree {
    void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
    void operator()(AVFrame* p) const { av_frame_free(&p); }
    void operator()(AVPacket* p) const { av_packet_free(&p); }
    void operator()(AVFilterGraph* p) const { avfilter_graph_free(&p); }
    void operator()(SwrContext* p) const { swr_free(&p); }
    // This call takes the pointer itself, unlike the others.
    void operator()(AVAudioFifo* p) const { av_audio_fifo_free(p); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, LibavFree>;
using FramePtr = std::unique_ptr<AVFrame, LibavFree>;
using PacketPtr = std::unique_ptr<AVPacket, LibavFree>;
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, LibavFree>;
using ResamplerPtr = std::unique_ptr<SwrContext, LibavFree>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, LibavFree>;

} // namespace platform::vfw
