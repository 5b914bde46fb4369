// Pixel conversions.
#include "platform/gdi/PixelConvert.h"

#include <bit>
#include <climits>
#include <cstring>
#include <libyuv/convert_from_argb.h>

namespace platform::gdi {

// The word tricks below read and write pixels as little-endian words.
static_assert(std::endian::native == std::endian::little);

namespace {

// Where one colour sits in a pixel word: its lowest bit and its width.
struct Channel {
    int shift = 0;
    int bits = 0;
};

// Counts the set bits as the width, so a mask must be one unbroken run. 0xF800 gives shift 11 and
// 5 bits.
Channel ChannelOf(std::uint32_t mask) {
    if (mask == 0)
        return {};
    return Channel{std::countr_zero(mask), std::popcount(mask)};
}

// Scales a channel to 0..255. Narrow channels are rounded so that full intensity becomes 255:
// 5-bit 16 gives (16 * 255 + 15) / 31 = 132, and 31 gives 255. Wider ones drop their low bits.
int Expand(std::uint32_t pixel, Channel c) {
    const std::uint32_t max = (1u << c.bits) - 1u;
    const std::uint32_t v = (pixel >> c.shift) & max;
    return c.bits >= 8 ? int(v >> (c.bits - 8)) : int((v * 255u + max / 2u) / max);
}

// The way back from Expand, by truncation: 132 in a 5-bit channel is 132 >> 3 = 16, then moved to
// the channel's place.
std::uint32_t Shrink(int value, Channel c) {
    const std::uint32_t v =
        c.bits >= 8 ? std::uint32_t(value) << (c.bits - 8) : std::uint32_t(value) >> (8 - c.bits);
    return v << c.shift;
}

// Builds the value byte by byte, so it handles 3-byte pixels and either byte order. Bytes 12 34
// (hex) read as 0x1234 with msbFirst, else as 0x3412.
std::uint32_t LoadPixel(const unsigned char* p, int bytes, bool msbFirst) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        const int byte = msbFirst ? bytes - 1 - i : i;
        v |= std::uint32_t(p[byte]) << (8 * i);
    }
    return v;
}

void StorePixel(unsigned char* p, int bytes, bool msbFirst, std::uint32_t v) {
    for (int i = 0; i < bytes; ++i) {
        const int byte = msbFirst ? bytes - 1 - i : i;
        p[byte] = static_cast<unsigned char>(v >> (8 * i));
    }
}

Rgb FromQuad(const RGBQUAD& q) {
    return (Rgb(q.rgbRed) << 16) | (Rgb(q.rgbGreen) << 8) | q.rgbBlue;
}

int Red(Rgb c) {
    return int(c >> 16) & 0xFF;
}
int Green(Rgb c) {
    return int(c >> 8) & 0xFF;
}
int Blue(Rgb c) {
    return int(c) & 0xFF;
}

// Squared distance, enough for comparing; its largest value, 3 * 255 * 255 = 195075, fits an int.
int Distance(Rgb a, Rgb b) {
    const int dr = Red(a) - Red(b), dg = Green(a) - Green(b), db = Blue(a) - Blue(b);
    return dr * dr + dg * dg + db * db;
}

// On a tie the lowest index wins, and an empty palette gives 0. The search is linear for each
// pixel, which is why the 8-bit encoder uses Nearest8 instead.
int NearestIndex(Rgb c, const std::vector<RGBQUAD>& palette) {
    int best = 0, bestDistance = INT_MAX;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const int d = Distance(c, FromQuad(palette[i]));
        if (d < bestDistance) {
            best = int(i);
            bestDistance = d;
            if (d == 0)
                break;
        }
    }
    return best;
}

// The 8-bit table: a 6 x 6 x 6 colour cube, then 40 grey levels.
constexpr int kCubeLevels = 6;
constexpr int kGreys = 40;

int CubeLevel(int v) {
    // Rounds to the nearest multiple of 51: 25 gives level 0, 26 gives 1, 255 gives 5.
    return (v + 25) / 51;
}

// Computes the index into StandardPalette(8) without searching, so the arithmetic here and the
// order of that table must change together. Mid-grey 128 has cube level 3 (153) and grey step 20
// (130); the grey is closer, so the index is 216 + 20 = 236.
int Nearest8(Rgb c) {
    const int r = CubeLevel(Red(c)), g = CubeLevel(Green(c)), b = CubeLevel(Blue(c));
    const int cube = (r * kCubeLevels + g) * kCubeLevels + b;
    const Rgb cubeColour = Rgb(r * 51) << 16 | Rgb(g * 51) << 8 | Rgb(b * 51);
    const int mean = (Red(c) + Green(c) + Blue(c)) / 3;
    const int grey = (mean * (kGreys - 1) + 127) / 255;
    const int level = grey * 255 / (kGreys - 1);
    const Rgb greyColour = Rgb(level) << 16 | Rgb(level) << 8 | Rgb(level);
    // Ties go to the cube, so pure white is 215 and not 255, though both entries are white.
    return Distance(c, greyColour) < Distance(c, cubeColour) ? 216 + grey : cube;
}

// An entry's position is the pixel value that EncodeRow writes for 4 bits, and StandardPalette
// hands out the same table, so the two agree.
const std::vector<RGBQUAD>& Vga16() {
    static const std::vector<RGBQUAD> table = [] {
        const Rgb colours[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                 0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
        std::vector<RGBQUAD> t;
        for (Rgb c : colours)
            t.push_back(RGBQUAD{BYTE(Blue(c)), BYTE(Green(c)), BYTE(Red(c)), 0});
        return t;
    }();
    return table;
}

} // namespace

// The colours that EncodeRow's indices refer to at each depth. The 8-bit table has 216 + 40 = 256
// entries, with blue varying fastest, as in Nearest8.
std::vector<RGBQUAD> StandardPalette(int bitCount) {
    switch (bitCount) {
    case 1:
        return {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    case 4:
        return Vga16();
    case 8: {
        std::vector<RGBQUAD> t;
        for (int r = 0; r < kCubeLevels; ++r)
            for (int g = 0; g < kCubeLevels; ++g)
                for (int b = 0; b < kCubeLevels; ++b)
                    t.push_back(RGBQUAD{BYTE(b * 51), BYTE(g * 51), BYTE(r * 51), 0});
        for (int i = 0; i < kGreys; ++i) {
            const BYTE v = BYTE(i * 255 / (kGreys - 1));
            t.push_back(RGBQUAD{v, v, v, 0});
        }
        return t;
    }
    default:
        return {};
    }
}

Rgb ReadPixel(const unsigned char* row, int x, const PixelFormat& f,
              const std::vector<RGBQUAD>& palette) {
    if (f.bitsPerPixel == 1) {
        const bool set = (row[x / 8] >> (7 - x % 8)) & 1;
        if (palette.size() >= 2)
            return FromQuad(palette[set ? 1 : 0]);
        // Without a two-entry palette, a set bit is white.
        return set ? 0xFFFFFF : 0;
    }
    const int bytes = f.bitsPerPixel / 8;
    const std::uint32_t v = LoadPixel(row + x * bytes, bytes, f.msbFirst);
    if (f.HasPalette())
        return v < palette.size() ? FromQuad(palette[v]) : 0;
    return Rgb(Expand(v, ChannelOf(f.redMask))) << 16 |
           Rgb(Expand(v, ChannelOf(f.greenMask))) << 8 | Rgb(Expand(v, ChannelOf(f.blueMask)));
}

void DecodeRow(const unsigned char* src, const PixelFormat& f, const std::vector<RGBQUAD>& palette,
               int width, Rgb* out) {
    if (f.IsBgrx()) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t v;
            std::memcpy(&v, src + 4 * x, 4);
            // On a little-endian machine the word already is 0xRRGGBB; only the unused top byte
            // must go. The memcpy avoids any demand on the row's alignment.
            out[x] = v & 0xFFFFFFu;
        }
        return;
    }
    for (int x = 0; x < width; ++x)
        out[x] = ReadPixel(src, x, f, palette);
}

// Returns the number to store in a bitmap of this format, a palette index or packed channels,
// ready for WritePixel.
std::uint32_t NativePixel(Rgb colour, const PixelFormat& f, const std::vector<RGBQUAD>& palette) {
    if (f.HasPalette())
        return std::uint32_t(NearestIndex(colour, palette));
    return Shrink(Red(colour), ChannelOf(f.redMask)) |
           Shrink(Green(colour), ChannelOf(f.greenMask)) |
           Shrink(Blue(colour), ChannelOf(f.blueMask));
}

void WritePixel(unsigned char* row, int x, std::uint32_t value, const PixelFormat& f) {
    if (f.bitsPerPixel == 1) {
        const unsigned char bit = static_cast<unsigned char>(0x80 >> (x % 8));
        // Any value but 0 sets the bit; the other seven pixels in the byte are kept.
        row[x / 8] = value ? (row[x / 8] | bit) : (row[x / 8] & ~bit);
        return;
    }
    const int bytes = f.bitsPerPixel / 8;
    StorePixel(row + x * bytes, bytes, f.msbFirst, value);
}

// Writes only the bytes the pixels need and leaves the row's padding to the caller; GetDIBits
// zeroes it.
void EncodeRow(const Rgb* in, int width, int bitCount, unsigned char* dst) {
    switch (bitCount) {
    case 1:
        // Cleared first because the pixels are ORed in; the 4-bit case does the same.
        std::memset(dst, 0, std::size_t((width + 7) / 8));
        for (int x = 0; x < width; ++x) {
            // Black or white, whichever is closer: grey 128 becomes white, 127 black, and a tie
            // stays black.
            if (Distance(in[x], 0xFFFFFF) < Distance(in[x], 0))
                dst[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        }
        break;
    case 4:
        std::memset(dst, 0, std::size_t((width + 1) / 2));
        // The left pixel of each pair takes the high half: indices 9 and 15 make 0x9F.
        for (int x = 0; x < width; ++x)
            dst[x / 2] |=
                static_cast<unsigned char>(NearestIndex(in[x], Vga16()) << (x % 2 ? 0 : 4));
        break;
    case 8:
        for (int x = 0; x < width; ++x)
            dst[x] = static_cast<unsigned char>(Nearest8(in[x]));
        break;
    case 16:
        for (int x = 0; x < width; ++x) {
            // Five bits per channel, top bit zero: 0xFF8040 gives 31, 16 and 8, packed as 0x7E08.
            const std::uint16_t v = std::uint16_t((Red(in[x]) >> 3) << 10 |
                                                  (Green(in[x]) >> 3) << 5 | (Blue(in[x]) >> 3));
            std::memcpy(dst + 2 * x, &v, 2);
        }
        break;
    case 24:
        for (int x = 0; x < width; ++x) {
            dst[3 * x] = BYTE(Blue(in[x]));
            dst[3 * x + 1] = BYTE(Green(in[x]));
            dst[3 * x + 2] = BYTE(Red(in[x]));
        }
        break;
    case 32:
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = in[x] & 0xFFFFFFu;
            std::memcpy(dst + 4 * x, &v, 4);
        }
        break;
    default:
        break;
    }
}

void BgrxToBgr24(const unsigned char* src, std::ptrdiff_t srcStride, unsigned char* dst,
                 std::ptrdiff_t dstStride, int width, int height) {
    // libyuv's ARGB lies B, G, R, A in memory and its RGB24 B, G, R: the
    // fourth byte dropped, in the widest SIMD the processor has.
    libyuv::ARGBToRGB24(src, int(srcStride), dst, int(dstStride), width, height);
}

// Copies the colours but zeroes the fourth byte, so whatever the source held there does not reach
// the output. GetDIBits passes strides of 0 because it converts one row per call.
void BgrxToBgr32(const unsigned char* src, std::ptrdiff_t srcStride, unsigned char* dst,
                 std::ptrdiff_t dstStride, int width, int height) {
    for (int y = 0; y < height; ++y, src += srcStride, dst += dstStride) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t v;
            std::memcpy(&v, src + 4 * x, 4);
            v &= 0xFFFFFFu;
            std::memcpy(dst + 4 * x, &v, 4);
        }
    }
}

} // namespace platform::gdi
