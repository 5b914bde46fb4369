// A new movie written through libavformat under a name of its own beside
// the target (`<target>.part<pid>-<n>`, created exclusively), synced and
// given the target's name only when complete; removed on every other path.
//
// The picture's last packet is held back until the end, so that it lasts
// until the recording's picture ends: repeats of the last picture (empty
// chunks in the AVI) keep their time in the new file too.
#pragma once

#include "platform/vfw/ConversionError.h"
#include "platform/vfw/LibavOwners.h"

#include <string>

namespace platform::vfw {

class MovieOutput {
public:
    MovieOutput() = default;
    ~MovieOutput();
    MovieOutput(const MovieOutput&) = delete;
    MovieOutput& operator=(const MovieOutput&) = delete;

    // `format` is libavformat's short name ("mp4", "matroska"...).
    ConversionError Open(const std::string& target, const char* format);
    // Whether encoders for this file must put their headers aside (extradata).
    bool WantsGlobalHeader() const;
    // A stream copied as it is from `source`, or one an encoder fills;
    // `video` marks the picture's stream. Its index in `index`.
    ConversionError AddCopy(const AVStream& source, bool video, int& index);
    ConversionError AddEncoded(const AVCodecContext& encoder, bool video, int& index);
    // The parameters of stream `index`, until the header is written.
    AVCodecParameters* Parameters(int index) { return m_context->streams[index]->codecpar; }
    // Writes the header; `options` go to the muxer.
    ConversionError Begin(const char* options);
    // Writes `packet`, whose times are in `timeBase`, into stream `index`.
    ConversionError Write(AVPacket* packet, int index, AVRational timeBase);
    // Ends the picture at `videoEnd` (in `timeBase`), writes the index and
    // trailer, syncs the file to disk and gives it the target's name.
    ConversionError Finish(std::int64_t videoEnd, AVRational timeBase);

private:
    ConversionError WriteHeld(std::int64_t end);
    void Discard();

    std::string m_target;
    std::string m_part;
    AVFormatContext* m_context = nullptr;
    bool m_started = false;
    int m_video = -1;
    PacketPtr m_held; // the picture's latest packet, in the output's time base
    bool m_holding = false;
};

} // namespace platform::vfw
