// Pixel conversions: the fast paths agree with the general ones, and the
// display formats we meet decode and encode to the right colours.
#include "platform/gdi/PixelConvert.h"

#include <gtest/gtest.h>
#include <random>

using namespace platform::gdi;

namespace {

// Checks pixel rows in both directions, from display formats to colours and from colours to packed
// rows, without opening a display. The fast copy is held against decoding and then encoding the
// same random bytes. The other tests use values worked out by hand, or take a palette's colours
// through encoding and back.
const PixelFormat kBgrx{24, 32, 0xFF0000u, 0xFF00u, 0xFFu, false};
const PixelFormat kRgb565{16, 16, 0xF800u, 0x07E0u, 0x001Fu, false};
const PixelFormat kXrgbBigEndian{24, 32, 0xFF0000u, 0xFF00u, 0xFFu, true};

} // namespace

TEST(PixelConvert, FastBgrxRowsMatchTheGeneralPathAtEveryWidth) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int width = 1; width <= 40; ++width) {
        std::vector<unsigned char> src(std::size_t(width) * 4 * 2);
        for (auto& b : src)
            b = static_cast<unsigned char>(random());
        const int stride = DibStride(width, 24);
        // The fast path starts at the second row with a negative stride, so source row 0 lands at
        // offset stride and row 1 at offset 0. The slow path reaches the same places through (1 -
        // y) * stride.
        std::vector<unsigned char> fast(std::size_t(stride) * 2, 0xAA), slow(fast);
        // Flipped on the way, as a bottom-up frame is written.
        BgrxToBgr24(src.data(), width * 4, fast.data() + stride, -stride, width, 2);
        std::vector<Rgb> row(static_cast<std::size_t>(width));
        for (int y = 0; y < 2; ++y) {
            DecodeRow(src.data() + y * width * 4, kBgrx, {}, width, row.data());
            EncodeRow(row.data(), width, 24, slow.data() + (1 - y) * stride);
        }
        // Just the width * 3 pixel bytes are compared; padding up to the stride is left out.
        for (int y = 0; y < 2; ++y)
            EXPECT_TRUE(std::equal(fast.begin() + y * stride, fast.begin() + y * stride + width * 3,
                                   slow.begin() + y * stride))
                << "width " << width;
    }
}

TEST(PixelConvert, DisplayFormatsDecodeToTheirColours) {
    struct Case {
        PixelFormat format;
        std::vector<unsigned char> bytes;
        Rgb expected;
    };
    // RGBQUAD stores blue first, so {0x10, 0x80, 0xF0} is the colour 0xF08010.
    const std::vector<RGBQUAD> palette = {{0, 0, 0, 0}, {0x10, 0x80, 0xF0, 0}};
    const PixelFormat kPalette8{8, 8, 0, 0, 0, false};
    // The 16-bit samples are low byte first: {0x00, 0xF8} is 0xF800, red 31 of 31, which must
    // widen to 0xFF and not stop at 0xF8.
    const Case cases[] = {
        {kBgrx, {0x30, 0x20, 0x10, 0x00}, 0x102030},
        {kXrgbBigEndian, {0x00, 0x10, 0x20, 0x30}, 0x102030},
        {kRgb565, {0x00, 0xF8}, 0xFF0000},
        {kRgb565, {0xE0, 0x07}, 0x00FF00},
        {kRgb565, {0x1F, 0x00}, 0x0000FF},
        {kRgb565, {0xFF, 0xFF}, 0xFFFFFF},
        {kPalette8, {0x01}, 0xF08010},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadPixel(c.bytes.data(), 0, c.format, palette), c.expected)
            << std::hex << c.expected;
}

TEST(PixelConvert, SixteenBitRowsAreFiveFiveFive) {
    const Rgb in[] = {0xFF0000, 0x00FF00, 0x0000FF, 0x808080};
    std::uint16_t out[4];
    EncodeRow(in, 4, 16, reinterpret_cast<unsigned char*>(out));
    EXPECT_EQ(out[0], 0x7C00);
    EXPECT_EQ(out[1], 0x03E0);
    EXPECT_EQ(out[2], 0x001F);
    // 0x80 keeps its top five bits, 16, in each channel: 16 << 10 | 16 << 5 | 16 is 0x4210.
    EXPECT_EQ(out[3], 0x4210);
}

TEST(PixelConvert, IndexedRowsPickTheEntryOfTheirColour) {
    for (int bits : {1, 4, 8}) {
        const std::vector<RGBQUAD> table = StandardPalette(bits);
        ASSERT_EQ(table.size(), std::size_t(1) << bits);
        // Every entry of the table maps back to itself.
        for (std::size_t i = 0; i < table.size(); ++i) {
            const Rgb c =
                Rgb(table[i].rgbRed) << 16 | Rgb(table[i].rgbGreen) << 8 | table[i].rgbBlue;
            unsigned char out[4] = {};
            EncodeRow(&c, 1, bits, out);
            // The leftmost pixel sits in the high bits of its byte, hence the shifts by 4 and 7.
            const unsigned index = bits == 8 ? out[0] : bits == 4 ? out[0] >> 4 : out[0] >> 7;
            const RGBQUAD& got = table[index];
            // Colours are compared rather than indices, so a colour held twice in a table may come
            // back as either entry.
            EXPECT_EQ(Rgb(got.rgbRed) << 16 | Rgb(got.rgbGreen) << 8 | got.rgbBlue, c)
                << bits << " bits, entry " << i;
        }
    }
}
