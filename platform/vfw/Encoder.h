// One libavcodec encoder with the pixel conversion in front of it: a 24- or
// 32-bit DIB (bottom-up unless its height is negative) in, one packet out.
//
// The caller's rows are read in place: straight into the encoder when it
// takes them as they are (x264 RGB, FFV1, ZMBV), into 4:2:0 planes by our
// libyuv when the rows are a display's and the codec takes 4:2:0 planes
// (MJPEG, H.264, MPEG-4) or RGB (Huffyuv), otherwise through swscale.
#pragma once

#include "platform/Records.h"
#include "platform/vfw/Compressor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace platform::vfw {

struct EncoderSettings {
    DWORD rate = 15;
    DWORD scale = 1;
    int quality = -1; // 0..10000, -1 where the codec has none
    int keyEvery = 0; // 0: the codec's own choice
};

class Encoder {
public:
    using Sink = std::function<HRESULT(const std::uint8_t* data, std::uint32_t size, bool key)>;

    static HRESULT Open(const Codec& codec, const BITMAPINFOHEADER& input,
                        const EncoderSettings& settings, std::unique_ptr<Encoder>& encoder);
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // Encodes one frame of the input format; every packet goes to `sink`.
    // `key` asks for a key frame, which the encoders whose frames lean on
    // those before take as a picture type (x264, MPEG-4); ffv1 and zmbv
    // make theirs by their own count.
    HRESULT Encode(const std::uint8_t* bits, const Sink& sink, bool key = false);
    // Drains what the encoder still holds.
    HRESULT Flush(const Sink& sink);

    // BITMAPINFOHEADER with the codec's FOURCC, then its extra data.
    std::vector<std::uint8_t> Format() const;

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
    HRESULT Start(const EncoderSettings& settings);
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
