// Pixel conversions between the display's formats and device-independent
// rows. Strides may be negative, which is how callers flip rows.
#pragma once

#include "platform/gdi/PixelFormat.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::gdi {

// 0x00RRGGBB, the form in which pixels travel between formats.
using Rgb = std::uint32_t;

// Reads one row of `width` pixels in `format`; `palette` serves palette formats.
void DecodeRow(const unsigned char* src, const PixelFormat& format,
               const std::vector<RGBQUAD>& palette, int width, Rgb* out);

// The value of one pixel of `format` for a colour (nearest entry of
// `palette` for palette formats).
std::uint32_t NativePixel(Rgb colour, const PixelFormat& format,
                          const std::vector<RGBQUAD>& palette);
Rgb ReadPixel(const unsigned char* row, int x, const PixelFormat& format,
              const std::vector<RGBQUAD>& palette);
void WritePixel(unsigned char* row, int x, std::uint32_t value, const PixelFormat& format);

// The colour table that a device-independent row of `bitCount` bits (1, 4 or
// 8) uses when the source has no table of its own.
std::vector<RGBQUAD> StandardPalette(int bitCount);

// Writes one device-independent row of `bitCount` bits (1, 4, 8, 16 as
// 5-5-5, 24 or 32); indexed depths pick the nearest entry of StandardPalette.
void EncodeRow(const Rgb* in, int width, int bitCount, unsigned char* dst);

// Assumes 32-bit BGRX sources (IsBgrx): the hot conversions of a recording.
void BgrxToBgr24(const unsigned char* src, std::ptrdiff_t srcStride, unsigned char* dst,
                 std::ptrdiff_t dstStride, int width, int height);
void BgrxToBgr32(const unsigned char* src, std::ptrdiff_t srcStride, unsigned char* dst,
                 std::ptrdiff_t dstStride, int width, int height);

// Bytes in a device-independent row: padded to whole 4-byte words.
inline int DibStride(int width, int bitCount) {
    return ((width * bitCount + 31) / 32) * 4;
}

} // namespace platform::gdi
