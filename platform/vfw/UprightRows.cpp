// Raw bottom-up frames turned top-down.
#include "platform/vfw/UprightRows.h"

#include <cstring>
#include <vector>

namespace platform::vfw {
namespace {

// How libavformat's AVI reader marks a DIB whose rows start at the bottom.
constexpr char kBottomUp[] = "BottomUp";

// The mark sits at the very end of the extradata, behind any other data, and its closing zero
// counts: 9 bytes in all. The size test keeps the comparison from starting before the buffer.
bool MarkedBottomUp(const AVCodecParameters& p) {
    return p.extradata_size >= int(sizeof kBottomUp) &&
           std::memcmp(p.extradata + p.extradata_size - sizeof kBottomUp, kBottomUp,
                       sizeof kBottomUp) == 0;
}

} // namespace

bool UprightRows::Needed(const AVStream& stream) {
    return stream.codecpar->codec_id == AV_CODEC_ID_RAWVIDEO && MarkedBottomUp(*stream.codecpar);
}

// AVI rows are padded to whole 4 bytes: 5 pixels of 24 bits are 120 bits, which round up to 128,
// so 16 bytes a row.
UprightRows::UprightRows(const AVStream& stream)
    : m_stride((stream.codecpar->width * stream.codecpar->bits_per_coded_sample + 31) / 32 * 4),
      m_height(stream.codecpar->height) {}

// Shortening the size is enough to hide the mark; the buffer stays as it was. Needed answers false
// for these parameters afterwards, so it has to be asked first.
void UprightRows::MarkTopDown(AVCodecParameters& parameters) {
    if (MarkedBottomUp(parameters))
        parameters.extradata_size -= int(sizeof kBottomUp);
}

// Needs a packet of exactly one frame and leaves one of any other size untouched. Turning the same
// packet twice restores it.
ConversionError UprightRows::Turn(AVPacket* packet) const {
    if (std::int64_t(m_stride) * m_height != packet->size)
        return {AVIERR_BADFORMAT, "a raw frame of the recording has the wrong size"};
    // The data may be shared with other references, which must not see the rows move. This can put
    // the data in a new buffer, so row pointers are taken only afterwards.
    if (const int made = av_packet_make_writable(packet); made < 0)
        return ConversionError::Step("turning a raw frame", made);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(m_stride));
    // Rows are swapped in pairs from the outside in. Of 5 rows, 0 and 4 change places, then 1 and
    // 3, and row 2 stays.
    for (int top = 0, bottom = m_height - 1; top < bottom; ++top, --bottom) {
        std::uint8_t* a = packet->data + std::ptrdiff_t(top) * m_stride;
        std::uint8_t* b = packet->data + std::ptrdiff_t(bottom) * m_stride;
        std::memcpy(row.data(), a, row.size());
        std::memcpy(a, b, row.size());
        std::memcpy(b, row.data(), row.size());
    }
    return {};
}

} // namespace platform::vfw
