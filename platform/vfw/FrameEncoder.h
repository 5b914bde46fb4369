// What compresses a recording's frames: a 24- or 32-bit DIB (bottom-up
// unless its height is negative) in, its packets out. x264's codecs are
// driven directly, so that the rows left alone since the frame before cost
// it no analysis; the others go through libavcodec (Encoder.h).
#pragma once

#include "platform/Records.h"
#include "platform/vfw/Compressor.h"
#include "platform/vfw/Vfw.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform::vfw {

struct EncoderSettings {
    DWORD rate = 15;
    DWORD scale = 1;
    int quality = -1; // 0..10000, -1 where the codec has none
    int keyEvery = 0; // 0: the codec's own choice
};

class FrameEncoder {
public:
    using Sink = std::function<HRESULT(const std::uint8_t* data, std::uint32_t size, bool key)>;

    // The encoder for `codec`, fed frames of `input`.
    static HRESULT Open(const Codec& codec, const BITMAPINFOHEADER& input,
                        const EncoderSettings& settings, std::unique_ptr<FrameEncoder>& encoder);
    virtual ~FrameEncoder() = default;

    // Encodes one frame of the input format; every packet goes to `sink`.
    // Only `changed` differs from the frame encoded before. `key` asks for a
    // key frame, which the encoders whose frames lean on those before take
    // as a picture type (x264, MPEG-4); ffv1 and zmbv make theirs by their
    // own count.
    virtual HRESULT Encode(const std::uint8_t* bits, const ChangedRows& changed, const Sink& sink,
                           bool key) = 0;
    // Drains what the encoder still holds.
    virtual HRESULT Flush(const Sink& sink) = 0;
    // BITMAPINFOHEADER with the codec's FOURCC, then its extra data.
    virtual std::vector<std::uint8_t> Format() const = 0;

protected:
    // Opens the codec for frames to come.
    virtual HRESULT Start(const EncoderSettings& settings) = 0;
    // `made` (null: memory ran out) started, into `encoder`.
    static HRESULT Started(FrameEncoder* made, const EncoderSettings& settings,
                           std::unique_ptr<FrameEncoder>& encoder);
};

// Threads for a frame of `width` x `height`: one up to 1080p, where one
// processor keeps up with 15 frames a second; beyond, as many as the
// machine has (0), unless the codec names its own count.
int EncoderThreads(const Codec& codec, int width, int height);
// The stream format of a codec's frames: a BITMAPINFOHEADER with its FOURCC
// and `bits` a pixel, then the codec's `extra` data.
std::vector<std::uint8_t> CodedFormat(FOURCC fourcc, int width, int height, int bits,
                                      const std::uint8_t* extra, int extraSize);

} // namespace platform::vfw
