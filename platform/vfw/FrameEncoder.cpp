// The encoder a codec is compressed with.
#include "platform/vfw/FrameEncoder.h"

#include "platform/vfw/Encoder.h"
#include "platform/vfw/X264Encoder.h"

#include <cstring>

namespace platform::vfw {

// Picks between the two encoder kinds and holds the helpers they can share. Open asks X264Encoder
// first and falls back to Encoder for any codec it declines. Started owns the new object before
// starting it, so a failed Start destroys it and leaves the caller's pointer as it was.
HRESULT FrameEncoder::Open(const Codec& codec, const BITMAPINFOHEADER& input,
                           const EncoderSettings& settings,
                           std::unique_ptr<FrameEncoder>& encoder) {
    if (X264Encoder::Takes(codec))
        return X264Encoder::Open(codec, input, settings, encoder);
    return Encoder::Open(codec, input, settings, encoder);
}

HRESULT FrameEncoder::Started(FrameEncoder* made, const EncoderSettings& settings,
                              std::unique_ptr<FrameEncoder>& encoder) {
    std::unique_ptr<FrameEncoder> owned(made);
    if (!owned)
        return AVIERR_MEMORY;
    if (HRESULT hr = owned->Start(settings); hr != AVIERR_OK)
        return hr;
    encoder = std::move(owned);
    return AVIERR_OK;
}

// The codec's own count wins. Otherwise 1920x1088 still gets one thread, while 2560x1440 gets 0.
int EncoderThreads(const Codec& codec, int width, int height) {
    if (codec.threads > 0)
        return codec.threads;
    const bool large = std::int64_t(width) * height > 1920 * 1088;
    return large ? 0 : 1;
}

std::vector<std::uint8_t> CodedFormat(FOURCC fourcc, int width, int height, int bits,
                                      const std::uint8_t* extra, int extraSize) {
    // A null pointer or a size of zero or less counts as no extra data.
    const std::size_t more = extra && extraSize > 0 ? std::size_t(extraSize) : 0;
    BITMAPINFOHEADER h{};
    h.biSize = DWORD(sizeof h + more);
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = WORD(bits);
    h.biCompression = fourcc;
    // Rounded up to whole bytes with no row padding: 3x3 at 12 bits is 108 bits, so 14 bytes.
    h.biSizeImage = DWORD((std::int64_t(width) * height * bits + 7) / 8);
    std::vector<std::uint8_t> out(sizeof h + more);
    std::memcpy(out.data(), &h, sizeof h);
    if (more)
        std::memcpy(out.data() + sizeof h, extra, more);
    return out;
}

} // namespace platform::vfw
