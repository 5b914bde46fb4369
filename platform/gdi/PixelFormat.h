// How pixels of a bitmap are laid out in memory.
#pragma once

#include "platform/Records.h"

#include <cstdint>
#include <vector>

namespace platform::gdi {

struct PixelFormat {
    int depth = 0;        // significant bits, as the X server counts them
    int bitsPerPixel = 0; // 1, 8, 16, 24 or 32
    std::uint32_t redMask = 0, greenMask = 0, blueMask = 0; // zero for palette formats
    bool msbFirst = false;                                  // byte order of multi-byte pixels

    bool HasPalette() const { return redMask == 0; }
    // 32 bits, blue in the lowest byte, little-endian: the common X server
    // layout and the one the fast conversions assume.
    bool IsBgrx() const {
        return bitsPerPixel == 32 && !msbFirst && redMask == 0xFF0000u && greenMask == 0xFF00u &&
               blueMask == 0xFFu;
    }
};

inline PixelFormat MonochromeFormat() {
    return PixelFormat{1, 1, 0, 0, 0, false};
}

inline PixelFormat ArgbFormat() {
    return PixelFormat{32, 32, 0xFF0000u, 0xFF00u, 0xFFu, false};
}

} // namespace platform::gdi
