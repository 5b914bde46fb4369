// Whether the headers read from a movie make sense.
#include "platform/vfw/StreamSense.h"

#include "platform/vfw/Compressor.h"

#include <cstring>

namespace platform::vfw {
namespace {

constexpr std::int64_t kLargestSide = 16384; // what the compressors take

// Put together byte by byte, lowest first, so the result depends neither on the machine's byte
// order nor on `p` being aligned. The caller checks that four bytes are there.
std::uint32_t U32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint16_t U16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}

// Entries without an encoder are passed over, so their codes do not count as known.
bool KnownCodec(FOURCC compression) {
    for (const Codec& codec : AllCompressors())
        if (codec.encoder && codec.fourcc == compression)
            return true;
    return false;
}

// The format is read at the fixed offsets of a BITMAPINFOHEADER: size at 0, width 4, height 8,
// planes 12, bits 14, compression 16. The length test comes first because every read after it
// relies on it.
bool VideoMakesSense(const StreamState& s) {
    const AVISTREAMINFO& i = s.info;
    const std::vector<std::uint8_t>& f = s.format;
    if (i.dwRate == 0 || i.dwScale == 0 || f.size() < sizeof(BITMAPINFOHEADER))
        return false;
    // Read as signed 32-bit and then widened, so that even the lowest height, -2147483648, can be
    // negated without overflow. A negative height means top-down rows: -480 counts as 480 rows.
    const std::int64_t width = std::int32_t(U32(&f[4])), height = std::int32_t(U32(&f[8]));
    const std::int64_t rows = height < 0 ? -height : height;
    const std::uint16_t planes = U16(&f[12]), bits = U16(&f[14]);
    const FOURCC compression = U32(&f[16]);
    // The header's stated size may exceed the basic structure, as with codec data behind it, but
    // not the bytes really present.
    if (U32(&f[0]) < sizeof(BITMAPINFOHEADER) || U32(&f[0]) > f.size() || planes != 1 ||
        width < 1 || width > kLargestSide || rows < 1 || rows > kLargestSide)
        return false;
    if (i.rcFrame.left != 0 || i.rcFrame.top != 0 || i.rcFrame.right != width ||
        i.rcFrame.bottom != rows)
        return false;
    // The bit depth is tested for uncompressed rows alone; for a codec its code decides.
    return compression == BI_RGB ? bits == 24 || bits == 32 : KnownCodec(compression);
}

// The offsets are those of a WAVEFORMATEX, whose first 16 bytes suffice for PCM. The fields must
// confirm each other: 16-bit stereo at 48000 needs an alignment of 4 and 192000 bytes a second.
// The header may state that rate as 48000 / 1 or 192000 / 4, compared in 64 bits so that the
// product cannot wrap.
bool SoundMakesSense(const StreamState& s) {
    const std::vector<std::uint8_t>& f = s.format;
    if (f.size() < 16)
        return false;
    const std::uint32_t channels = U16(&f[2]), rate = U32(&f[4]), bytesPerSec = U32(&f[8]);
    const std::uint32_t align = U16(&f[12]), bits = U16(&f[14]);
    return U16(&f[0]) == WAVE_FORMAT_PCM && channels >= 1 && channels <= 8 &&
           (bits == 8 || bits == 16) && align == channels * bits / 8 && rate >= 1000 &&
           rate <= 384000 && bytesPerSec == rate * align && s.blockAlign == align &&
           s.info.dwScale != 0 &&
           std::uint64_t(s.info.dwRate) == std::uint64_t(rate) * s.info.dwScale;
}

} // namespace

// A video that fails its test falls into the second branch, where not being sound rejects the
// whole list. An empty list or one of sound alone gives false.
bool MakesSense(const std::vector<StreamState>& streams) {
    bool video = false;
    for (const StreamState& s : streams) {
        if (s.info.fccType == streamtypeVIDEO && VideoMakesSense(s))
            video = true;
        else if (s.info.fccType != streamtypeAUDIO || !SoundMakesSense(s))
            return false;
    }
    return video;
}

// Streams are compared by position, so the same ones in another order differ. Sound rates must
// match as written: 48000 / 1 and 96000 / 2 count as different. Chunks and lengths are not
// compared.
bool SameStreams(const std::vector<StreamState>& a, const std::vector<StreamState>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t n = 0; n < a.size(); ++n) {
        const AVISTREAMINFO &x = a[n].info, &y = b[n].info;
        const bool sameRate = !a[n].IsAudio() || (x.dwRate == y.dwRate && x.dwScale == y.dwScale);
        if (x.fccType != y.fccType || x.fccHandler != y.fccHandler || !sameRate ||
            std::memcmp(&x.rcFrame, &y.rcFrame, sizeof x.rcFrame) != 0 ||
            a[n].format != b[n].format)
            return false;
    }
    return true;
}

} // namespace platform::vfw
