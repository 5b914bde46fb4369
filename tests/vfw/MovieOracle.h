// What readers nobody here wrote make of a movie: ffprobe's stream facts,
// ffmpeg's decoded pictures and sound, GStreamer avidemux's buffers.
#pragma once

#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace vfwtest {

using Fields = std::map<std::string, std::string>;

struct ProbeResult {
    bool ok = false;
    std::string error;
    Fields format;               // "duration", "format_name", ...
    std::vector<Fields> streams; // "codec_type", "nb_read_packets", "r_frame_rate", ...

    // The first stream of the type ("video", "audio"); empty when there is none.
    Fields Stream(const std::string& type) const;
};

// ffprobe with packets counted.
ProbeResult Probe(const std::string& path);

// ffprobe reads a video stream of `codec` (any when empty), `width` x
// `height`, with at least one frame.
::testing::AssertionResult HasVideo(const std::string& path, const std::string& codec, int width,
                                    int height);

// The decoded video frames as top-down BGR24 rows, one after another.
std::vector<std::uint8_t> DecodeVideo(const std::string& path);
// Frame `index` alone, decoded the same way.
std::vector<std::uint8_t> DecodeVideoFrame(const std::string& path, int index);
// The decoded sound as 16-bit little-endian samples.
std::vector<std::uint8_t> DecodeAudio(const std::string& path);

// A recording with 16-bit sound as ffmpeg reads it: the picture's length
// and frames, and the first sound track's samples.
struct RecordedMovie {
    double picture = -1;
    int frames = 0;
    std::vector<std::int16_t> samples;
};
RecordedMovie ReadRecordedMovie(const std::string& path);

struct DemuxResult {
    bool ok = false;
    std::string error;
    int buffers = 0;
    std::uint64_t bytes = 0;
    double lastPts = -1;     // seconds
    std::vector<double> pts; // of every buffer, in seconds
};

// GStreamer's avidemux, one pad ("video_0", "audio_0") into a fakesink;
// what it pushed of the file's stream number `stream`.
DemuxResult GstDemux(const std::string& path, const std::string& pad, int stream);

// An entry of a stream's index as GStreamer's avidemux reads it.
struct IndexedChunk {
    std::uint32_t size = 0;
    bool key = false;
};
// Every index entry avidemux finds for the file's stream number `stream`.
std::vector<IndexedChunk> GstIndex(const std::string& path, int stream);

// The movie's duration in seconds as GStreamer's discoverer says it, -1
// when it says none (no stream of the movie it can decode here: it has
// raw frames and PCM sound, not H.264 in AVI nor Huffyuv).
double DiscoveredDuration(const std::string& path);

// The decoded pictures' times, in frames, as ffprobe reads them: an empty
// chunk is no picture of its own, so a repeat shows as a step of more than
// one.
std::vector<std::int64_t> DecodedFrameTimes(const std::string& path);

// Key frames of the video stream, one letter a frame ('K' key, '-' not):
// as the file's index marks them, and as the decoder finds them.
std::string IndexKeyFrames(const std::string& path);
std::string DecodedKeyFrames(const std::string& path);

// The bytes of all video packets, as ffprobe reads them.
std::uint64_t VideoPacketBytes(const std::string& path);

// The times (seconds) at which ffprobe shows the video's frames.
std::vector<double> FrameTimes(const std::string& path);
// ffmpeg's checksum of each decoded video frame, in order.
std::vector<std::string> FrameChecksums(const std::string& path);
// How long the first sound track lasts as ffmpeg decodes it (its samples
// over its rate, after any priming or padding the file says to drop);
// -1 when there is none.
double SoundSeconds(const std::string& path);
// GStreamer's gst-discoverer reads the file: its duration in seconds and
// its streams' descriptions.
struct Discovery {
    bool ok = false;
    std::string output;
    double duration = -1;
    int videoStreams = 0;
    int audioStreams = 0;
};
Discovery Discover(const std::string& path);

// Peak signal-to-noise ratio of two equally long 8-bit buffers, in dB.
double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

// The four-character codes of the RIFF lists at the top of the file, with
// their sizes ("RIFF AVI ", "RIFF AVIX", ...).
struct RiffList {
    std::string form;
    std::uint64_t size = 0;
};
std::vector<RiffList> TopLevelLists(const std::string& path);

} // namespace vfwtest
