// The compressors this build offers.
#include "platform/vfw/Compressor.h"

#include <cmath>

namespace platform::vfw {
namespace {

// The array reference of five takes exactly four characters and the terminator, so a code of
// another length does not compile.
constexpr FOURCC F(const char (&s)[5]) {
    return mmioFOURCC(s[0], s[1], s[2], s[3]);
}

constexpr const char* kX264Lossless = "preset=ultrafast:tune=zerolatency:qp=0";
constexpr const char* kX264 = "preset=ultrafast:tune=zerolatency";

// h264rgb first in speed and size at 1080p: lossless, real time, tiny files.
const Codec kCompressors[] = {
    {"dib", "Full Frames (Uncompressed)", F("DIB "), F("DIB "), nullptr, "bgr24", nullptr, "",
     QualityScale::None, 0, 1, false, 1.6},
    {"h264rgb", "Lossless H.264 in RGB (x264)", F("H4RG"), F("H264"), "libx264rgb", "bgr24", "bgr0",
     kX264Lossless, QualityScale::None, 0, 0, false, 4.3},
    {"ffvhuff", "FFV Huffyuv, lossless (fast, large)", F("FFVH"), F("FFVH"), "ffvhuff", "rgb24",
     nullptr, "", QualityScale::None, 0, 1, false, 3.3},
    {"utvideo", "Ut Video, lossless (intra only)", F("ULRG"), F("ULRG"), "utvideo", "gbrp", nullptr,
     "", QualityScale::None, 0, 1, false, 6.1},
    {"ffv1", "FFV1, lossless (small)", F("FFV1"), F("FFV1"), "ffv1", "bgr0", "bgr0", "level=3",
     QualityScale::None, 0, 2, false, 14.3},
    {"zmbv", "Zip Motion Blocks Video, lossless screen codec", F("ZMBV"), F("ZMBV"), "zmbv", "bgr0",
     "bgr0", "", QualityScale::None, 0, 1, false, 1000},
    {"mjpeg", "Motion JPEG", F("MJPG"), F("MJPG"), "mjpeg", "yuvj420p", nullptr, "",
     QualityScale::QScale, 8000, 1, true, 2.6},
    {"h264", "H.264 (x264)", F("H264"), F("H264"), "libx264", "yuv420p", nullptr, kX264,
     QualityScale::Crf, 5500, 0, true, 4.2},
    {"mpeg4", "MPEG-4 part 2", F("FMP4"), F("FMP4"), "mpeg4", "yuv420p", nullptr, "",
     QualityScale::QScale, 8000, 1, true, 3.7},
};

} // namespace

std::span<const Codec> AllCompressors() {
    // The table is static, so pointers and references to its entries, as in the chooser's HIC and
    // in CompressedStream, stay valid.
    return kCompressors;
}

const Codec* FindCompressor(FOURCC identity) {
    // Matches identity, not fourcc: "h264rgb" and "h264" both write H264 and differ only in
    // identity.
    for (const Codec& codec : kCompressors)
        if (codec.identity == identity)
            return &codec;
    return nullptr;
}

FOURCC InitialCompressor() {
    return F("H4RG");
}

bool Accepts(const Codec& codec, const BITMAPINFOHEADER& input) {
    // Bounds the row arithmetic too: 16384 pixels of 32 bits are 524288 bits, far from overflowing
    // an int.
    constexpr LONG kLargest = 16384;
    const LONG height = input.biHeight < 0 ? -input.biHeight : input.biHeight;
    // Rows of 32 bits need an encoder; without one only 24-bit rows pass.
    const bool rows = input.biBitCount == 24 || (input.biBitCount == 32 && codec.encoder);
    if (!rows || input.biCompression != BI_RGB || input.biWidth <= 0 || height <= 0 ||
        input.biWidth > kLargest || height > kLargest)
        return false;
    return !codec.evenSize || (input.biWidth % 2 == 0 && height % 2 == 0);
}

double ChangingPictureRate(const Codec& codec, const BITMAPINFOHEADER& input) {
    const double pixels =
        double(input.biWidth) * double(input.biHeight < 0 ? -input.biHeight : input.biHeight);
    // Cost grows with the pixel count: 1920 x 1080 is 2.025 times 1280 x 800, so 4.3 ms become
    // about 8.7 ms, or about 115 frames a second.
    const double ms = codec.changingFrameMs * pixels / (1280.0 * 800.0);
    return ms > 0 ? 1000.0 / ms : 0;
}

int EffectiveQuality(const Codec& codec, DWORD requested) {
    if (codec.quality == QualityScale::None)
        return -1;
    // ICQUALITY_DEFAULT is -1, which as a DWORD lies far above 10000 and so selects the codec's
    // default.
    return requested <= 10000 ? int(requested) : codec.defaultQuality;
}

int QualitySetting(const Codec& codec, int quality) {
    // Both encoder scales run backwards, lower being better, so the distance from 10000 is scaled:
    // 8000 gives q scale 2 + round(5.8) = 8, and 5500 gives CRF round(22.95) = 23.
    const double worse = (10000 - quality) / 10000.0;
    switch (codec.quality) {
    case QualityScale::QScale:
        return 2 + int(std::lround(29 * worse));
    case QualityScale::Crf:
        return int(std::lround(51 * worse));
    default:
        return 0;
    }
}

} // namespace platform::vfw
