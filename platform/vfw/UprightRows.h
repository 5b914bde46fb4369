// Raw frames (the "dib" codec) stored bottom-up, as AVI keeps a DIB, turned
// top-down for Matroska, whose readers take a raw frame's rows from the top
// whatever its header says: the same pixels, the same picture, lossless.
#pragma once

#include "platform/vfw/ConversionError.h"
#include "platform/vfw/LibavOwners.h"

namespace platform::vfw {

class UprightRows {
public:
    // Whether `stream` holds raw frames with their bottom row first.
    static bool Needed(const AVStream& stream);
    explicit UprightRows(const AVStream& stream);
    // The copy's parameters no longer say bottom-up.
    static void MarkTopDown(AVCodecParameters& parameters);
    // Reverses the order of the packet's rows.
    ConversionError Turn(AVPacket* packet) const;

private:
    int m_stride = 0;
    int m_height = 0;
};

} // namespace platform::vfw
