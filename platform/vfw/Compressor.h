// The compressors this build offers: their short names, what the chooser
// says of them, the libavcodec encoder and settings behind each, and which
// input formats they accept.
#pragma once

#include "platform/Records.h"

#include <span>

namespace platform::vfw {

enum class QualityScale {
    None,   // lossless: no setting
    QScale, // quality -> q scale 31..2
    Crf,    // quality -> x264 CRF 51..0
};

struct Codec {
    const char* name;
    const char* description;
    FOURCC identity;           // fccHandler of COMPVARS and AVICOMPRESSOPTIONS
    FOURCC fourcc;             // the written stream's handler; biCompression unless BI_RGB
    const char* encoder;       // null: the rows go into the file as they are
    const char* pixelFormat;   // what the encoder is fed rows of 24 bits
    const char* pixelFormat32; // ...and rows of 32 bits; null: converted to pixelFormat
    const char* options;       // "key=value:key=value" for the encoder
    QualityScale quality;
    int defaultQuality; // 0..10000
    int threads;        // 0: one, or all the machine has for frames above 1080p
    bool evenSize;      // chroma subsampling needs even width and height
    // The recorder's CPU time per frame of a 1280 x 800 picture that changes
    // all over, in milliseconds, as measured on a two-core machine
    // (SCREEN=1280x800 PEERS= bench/capture/change_cost.sh, "whole"): what
    // the chooser's note of the rate reached for a changing picture is
    // scaled from.
    double changingFrameMs;
};

// Frames a second the compressor keeps up with on a picture of `input`'s
// size that changes all over, scaled from its measured cost.
double ChangingPictureRate(const Codec& codec, const BITMAPINFOHEADER& input);

// In the chooser's order.
std::span<const Codec> AllCompressors();
const Codec* FindCompressor(FOURCC identity);
// The compressor the chooser starts on.
FOURCC InitialCompressor();

// BI_RGB frames of a size the encoder can take: 24-bit rows, and 32-bit rows
// (blue, green, red, unused: as a 32-bit display holds them) for the
// compressors that encode, not those that store the rows as they are.
bool Accepts(const Codec& codec, const BITMAPINFOHEADER& input);

// The quality (0..10000, or ICQUALITY_DEFAULT) that is used, and the
// encoder's own setting for it.
int EffectiveQuality(const Codec& codec, DWORD requested);
int QualitySetting(const Codec& codec, int quality);

} // namespace platform::vfw
