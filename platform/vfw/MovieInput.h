// A finished AVI movie read through libavformat: its first video stream,
// its first sound stream, and their packets in file order.
//
// A repeated picture (an empty chunk) is no packet: the next packet's time
// is later by its length, and the stream's length (its header's) counts it.
#pragma once

#include "platform/vfw/ConversionError.h"
#include "platform/vfw/LibavOwners.h"

#include <string>

namespace platform::vfw {

class MovieInput {
public:
    MovieInput() = default;
    ~MovieInput();
    MovieInput(const MovieInput&) = delete;
    MovieInput& operator=(const MovieInput&) = delete;

    ConversionError Open(const std::string& path);
    AVStream* Video() const { return m_video; }
    AVStream* Audio() const { return m_audio; } // null when it has none
    // The next packet of the video or the sound stream; false at the end
    // (`error` set when reading failed).
    bool Read(AVPacket* packet, ConversionError& error);
    // The video's end, repeats included, in its own time base.
    std::int64_t VideoEnd() const;
    // How far `packet` (of either stream) is into the movie, 0 to 1.
    double Fraction(const AVPacket& packet) const;

private:
    AVFormatContext* m_context = nullptr;
    AVStream* m_video = nullptr;
    AVStream* m_audio = nullptr;
    std::int64_t m_lastVideoPts = -1;
};

} // namespace platform::vfw
