// One libavcodec encoder with the pixel conversion in front of it: a 24- or
// 32-bit DIB (bottom-up unless its height is negative) in, one packet out.
//
// The caller's rows are read in place: straight into the encoder when it
// takes them as they are (FFV1, ZMBV), into 4:2:0 planes by our
// libyuv when the rows are a display's and the codec takes 4:2:0 planes
// (MJPEG, MPEG-4) or RGB (Huffyuv), otherwise through swscale.
#pragma once

#include "platform/vfw/FrameEncoder.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace platform::vfw {

class Encoder : public FrameEncoder {
public:
    static HRESULT Open(const Codec& codec, const BITMAPINFOHEADER& input,
                        const EncoderSettings& settings, std::unique_ptr<FrameEncoder>& encoder);
    ~Encoder() override;
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // libavcodec's encoders look at every frame whole: `changed` is not theirs.
    HRESULT Encode(const std::uint8_t* bits, const ChangedRows& changed, const Sink& sink,
                   bool key) override;
    HRESULT Flush(const Sink& sink) override;
    std::vector<std::uint8_t> Format() const override;

    // The conversions libyuv makes from a display's rows.
    enum class Direct { None, I420, J420, Raw };

private:
    struct Deleters {
        void operator()(AVCodecContext* p) const;
        void operator()(AVFrame* p) const;
        void operator()(AVPacket* p) const;
        void operator()(SwsContext* p) const;
    };

    Encoder(const Codec& codec, const BITMAPINFOHEADER& input);
    HRESULT Start(const EncoderSettings& settings) override;
    HRESULT PrepareFrame(const std::uint8_t* bits);
    HRESULT Drain(const Sink& sink);

    const Codec& m_codec;
    BITMAPINFOHEADER m_input;
    std::unique_ptr<AVCodecContext, Deleters> m_context;
    std::unique_ptr<AVFrame, Deleters> m_frame;
    std::unique_ptr<AVPacket, Deleters> m_packet;
    std::unique_ptr<SwsContext, Deleters> m_scaler; // null when no conversion is needed
    bool m_borrows = false; // the encoder reads the caller's rows as they are
    Direct m_direct = Direct::None;
    std::int64_t m_next = 0;
};

} // namespace platform::vfw
