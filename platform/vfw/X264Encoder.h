// x264 driven directly, for the two H.264 codecs: the rows a frame left as
// they were are told to x264 as constant macroblocks, which it codes as
// skipped without looking at them. A terminal in which a line is typed then
// costs a frame's worth of analysis only where the line is. (libavcodec's
// wrapper has no way to tell x264 this.)
//
// The rows are converted by libyuv into planes held from frame to frame,
// only the changed rows each time: G, B and R for lossless 4:4:4 (what x264
// itself would make of them), or 4:2:0.
#pragma once

#include "platform/vfw/FrameEncoder.h"

#include <string_view>

struct x264_t;

namespace platform::vfw {

class X264Encoder : public FrameEncoder {
public:
    // The codecs it takes: libavcodec's names of x264's encoders.
    static bool Takes(const Codec& codec);
    static HRESULT Open(const Codec& codec, const BITMAPINFOHEADER& input,
                        const EncoderSettings& settings, std::unique_ptr<FrameEncoder>& encoder);
    ~X264Encoder() override;
    X264Encoder(const X264Encoder&) = delete;
    X264Encoder& operator=(const X264Encoder&) = delete;

    HRESULT Encode(const std::uint8_t* bits, const ChangedRows& changed, const Sink& sink,
                   bool key) override;
    HRESULT Flush(const Sink& sink) override;
    std::vector<std::uint8_t> Format() const override;

private:
    X264Encoder(const Codec& codec, const BITMAPINFOHEADER& input);
    HRESULT Start(const EncoderSettings& settings) override;
    bool Planar() const;
    void ConvertRows(const std::uint8_t* bits, int first, int end);
    void SplitRows(const std::uint8_t* from, int line, int first, int end);
    std::uint8_t* ConstantBlocks(int first, int end) const;
    HRESULT Give(int size, const void* payload, bool key, const Sink& sink) const;

    const Codec& m_codec;
    BITMAPINFOHEADER m_input;
    int m_width = 0;
    int m_height = 0;
    x264_t* m_x264 = nullptr;
    std::vector<std::uint8_t> m_planes; // Y, U, V (4:2:0) or G, B, R
    std::int64_t m_next = 0;
};

} // namespace platform::vfw
