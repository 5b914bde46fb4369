// What readers nobody here wrote make of a movie.
#include "MovieOracle.h"

#include "tests/support/Pictures.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vfwtest {
namespace {

// Runs ffprobe, ffmpeg and the GStreamer tools on a movie and turns what they print into values a
// test can compare. Text output comes from RunCommand and is parsed line by line; raw pictures and
// sound come through Bytes. Psnr and TopLevelLists start no program: one compares two buffers, the
// other walks the file's own chunk headers. Paths are put in single quotes for the shell, so a
// path must not contain one.
std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

// Collects binary output in blocks of up to 64 KiB until the pipe ends. A command that cannot
// start and one that prints nothing both give an empty vector, so callers see a failed decode as
// missing data.
std::vector<std::uint8_t> Bytes(const std::string& command) {
    std::vector<std::uint8_t> out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    std::uint8_t buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.insert(out.end(), buffer, buffer + n);
    ::pclose(pipe);
    return out;
}

// Turns "0:01:02.5" into 62.5. Parsing stops at the first character that does not fit, so the rest
// of a log line may follow the time; parts that were not read count as 0.
double Seconds(const std::string& clock) {
    int h = 0, m = 0;
    double s = 0;
    std::sscanf(clock.c_str(), "%d:%d:%lf", &h, &m, &s);
    return h * 3600.0 + m * 60.0 + s;
}

} // namespace

// Returns a copy of the first stream of that type, or an empty map. Looking up a field with [] on
// that copy then gives an empty string, so a missing stream fails a comparison instead of
// throwing.
Fields ProbeResult::Stream(const std::string& type) const {
    for (const Fields& s : streams)
        if (s.count("codec_type") && s.at("codec_type") == type)
            return s;
    return {};
}

// Counting packets makes ffprobe read the whole movie, which supplies nb_read_packets beside the
// nb_frames the file declares. Whatever was printed is parsed even when ok is false.
ProbeResult Probe(const std::string& path) {
    ProbeResult result;
    const auto run = testsupport::RunCommand("ffprobe -v error -count_packets -show_streams "
                                             "-show_format -of flat " +
                                             Quoted(path));
    result.ok = run.exitCode == 0;
    result.error = run.err;
    // Lines such as: streams.stream.0.codec_type="video"
    std::istringstream in(run.out);
    for (std::string text; std::getline(in, text);) {
        // Splits at the first equals sign, so a value may contain more of them.
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos)
            continue;
        std::string key = text.substr(0, equals), value = text.substr(equals + 1);
        // Text values come in quotes and numbers without; both end up bare.
        if (value.size() >= 2 && value.front() == '"')
            value = value.substr(1, value.size() - 2);
        if (key.rfind("format.", 0) == 0) {
            result.format[key.substr(7)] = value;
        } else if (key.rfind("streams.stream.", 0) == 0) {
            std::size_t dot = 0;
            // The prefix is 15 characters long. For "streams.stream.0.codec_type" the number is 0
            // and dot is 1, so the field name starts at 15 + 1 + 1 = 17.
            const std::size_t n = std::stoul(key.substr(15), &dot);
            // Grows the list to fit the stream number, leaving empty maps for numbers not seen
            // yet.
            if (result.streams.size() <= n)
                result.streams.resize(n + 1);
            result.streams[n][key.substr(15 + dot + 1)] = value;
        }
    }
    return result;
}

::testing::AssertionResult HasVideo(const std::string& path, const std::string& codec, int width,
                                    int height) {
    const ProbeResult probe = Probe(path);
    if (!probe.ok)
        return ::testing::AssertionFailure() << probe.error;
    const Fields video = probe.Stream("video");
    // A missing field reads as an empty string, so it fails the comparison and still prints in the
    // message.
    const auto field = [&](const char* name) {
        const auto it = video.find(name);
        return it == video.end() ? std::string() : it->second;
    };
    const std::string size = field("width") + "x" + field("height");
    const std::string packets = field("nb_read_packets");
    // An empty codec accepts any. The check for empty packets must come before stoi, which throws
    // on an empty string.
    if ((!codec.empty() && field("codec_name") != codec) ||
        size != std::to_string(width) + "x" + std::to_string(height) || packets.empty() ||
        std::stoi(packets) <= 0)
        return ::testing::AssertionFailure() << "video " << field("codec_name") << " " << size
                                             << " with " << packets << " frames";
    return ::testing::AssertionSuccess();
}

// Gives the pictures back to back, 3 bytes a pixel without row padding. Passthrough stops ffmpeg
// from repeating or dropping frames to even out the rate, so the length tells how many were
// decoded.
std::vector<std::uint8_t> DecodeVideo(const std::string& path) {
    return Bytes("ffmpeg -v error -i " + Quoted(path) +
                 " -map 0:v:0 -vsync passthrough -f rawvideo -pix_fmt bgr24 - 2>/dev/null");
}

// In an AVI, frame `index` counts chunks, and a repeat (an empty chunk,
// which the decoder passes over) shows the picture before it: the decoded
// picture that is shown is the last one whose time is at most `index`.
std::vector<std::uint8_t> DecodeVideoFrame(const std::string& path, int index) {
    int shown = index;
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".avi") == 0) {
        // Starts at -1 to turn a count into a position from 0. With decoded times 0, 1 and 3,
        // index 2 counts two pictures and gives position 1, the one still on show. Other file
        // types use the index unchanged.
        shown = -1;
        for (const std::int64_t time : DecodedFrameTimes(path))
            shown += time <= index ? 1 : 0;
        // No picture is due at that index yet, so there is nothing to decode.
        if (shown < 0)
            return {};
    }
    // The backslash reaches ffmpeg and keeps the comma inside eq() from ending the filter.
    return Bytes("ffmpeg -v error -i " + Quoted(path) + " -map 0:v:0 -vf 'select=eq(n\\," +
                 std::to_string(shown) +
                 ")' -vsync passthrough -f rawvideo -pix_fmt bgr24 - 2>/dev/null");
}

// Gives 16-bit little-endian samples, channels interleaved, at the file's own rate and channel
// count.
std::vector<std::uint8_t> DecodeAudio(const std::string& path) {
    return Bytes("ffmpeg -v error -i " + Quoted(path) + " -map 0:a:0 -f s16le - 2>/dev/null");
}

// Times are in seconds. Frames without a time are left out, so the list can be shorter than the
// number of frames.
std::vector<double> FrameTimes(const std::string& path) {
    const auto run = testsupport::RunCommand(
        "ffprobe -v error -select_streams v:0 -show_entries frame=best_effort_timestamp_time "
        "-of csv=p=0 " +
        Quoted(path));
    std::vector<double> times;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line != "N/A")
            times.push_back(std::stod(line));
    return times;
}

std::vector<std::string> FrameChecksums(const std::string& path) {
    const auto run = testsupport::RunCommand("ffmpeg -v error -i " + Quoted(path) +
                                             " -map 0:v:0 -f framemd5 - 2>/dev/null");
    std::vector<std::string> sums;
    std::istringstream in(run.out);
    // Lines starting with # are the header. The checksum is the last field, kept with any space
    // after its comma, so compare these strings with each other and not with a bare MD5.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            sums.push_back(line.substr(line.find_last_of(',') + 1));
    return sums;
}

double SoundSeconds(const std::string& path) {
    // Decoded at the rate it has, one channel, counted in bytes.
    const auto rate = testsupport::RunCommand(
        "ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate -of csv=p=0 " +
        Quoted(path));
    // No rate means no sound stream; -1 tells that apart from a stream with 0 seconds of sound.
    if (rate.out.empty())
        return -1;
    const double hz = std::stod(rate.out);
    const std::vector<std::uint8_t> pcm =
        Bytes("ffmpeg -v error -i " + Quoted(path) + " -map 0:a:0 -ac 1 -f s16le - 2>/dev/null");
    // Two bytes a sample on one channel: 88200 bytes at 44100 Hz make 1 second.
    return hz > 0 ? double(pcm.size()) / 2 / hz : -1;
}

Discovery Discover(const std::string& path) {
    Discovery d;
    const auto run = testsupport::RunCommand("gst-discoverer-1.0 " + Quoted(path));
    d.output = run.out + run.err;
    // A zero exit code is not enough: the tool must also report that it finished and give a
    // duration.
    d.ok = run.exitCode == 0 && run.out.find("Done discovering") != std::string::npos &&
           run.out.find("Duration: ") != std::string::npos;
    // "Duration: 0:00:02.010000000"
    if (const auto at = run.out.find("Duration: "); at != std::string::npos) {
        // The offset of 10 skips "Duration: ". The duration is set only if all three parts were
        // read, so a partial match leaves the default.
        int h = 0, m = 0;
        double sec = 0;
        if (std::sscanf(run.out.c_str() + at + 10, "%d:%d:%lf", &h, &m, &sec) == 3)
            d.duration = h * 3600 + m * 60 + sec;
    }
    // Each search starts one past the last hit, so every mention is counted once.
    for (std::size_t at = run.out.find("video #"); at != std::string::npos;
         at = run.out.find("video #", at + 1))
        ++d.videoStreams;
    for (std::size_t at = run.out.find("audio #"); at != std::string::npos;
         at = run.out.find("audio #", at + 1))
        ++d.audioStreams;
    return d;
}

RecordedMovie ReadRecordedMovie(const std::string& path) {
    RecordedMovie m;
    const Fields video = Probe(path).Stream("video");
    // A field ffprobe did not print leaves the member at its default.
    if (video.count("duration"))
        m.picture = std::stod(video.at("duration"));
    if (video.count("nb_frames"))
        m.frames = std::stoi(video.at("nb_frames"));
    const std::vector<std::uint8_t> pcm = DecodeAudio(path);
    // Two bytes make one sample, and an odd last byte is dropped. The copy takes the bytes as they
    // are, so it relies on a little-endian machine.
    m.samples.resize(pcm.size() / 2);
    std::memcpy(m.samples.data(), pcm.data(), m.samples.size() * 2);
    return m;
}

// The pad picks what is linked and the stream number picks which log lines count, so the two must
// name the same stream, such as video_0 with 0 or audio_0 with 1. With sync=false the movie runs
// through at full speed instead of in real time.
DemuxResult GstDemux(const std::string& path, const std::string& pad, int stream) {
    DemuxResult result;
    // avidemux's own log names every buffer it pushes.
    const auto run = testsupport::RunCommand(
        "GST_DEBUG=avidemux:6 GST_DEBUG_NO_COLOR=1 gst-launch-1.0 -q filesrc location=" +
        Quoted(path) + " ! avidemux name=d d." + pad + " ! fakesink sync=false");
    result.ok = run.exitCode == 0;
    const std::string reading = "reading buffer (size=", pushed = "Pushing buffer of size ";
    std::istringstream in(run.err);
    // A push line does not say which stream it serves, so the stream named by the latest read line
    // is remembered; -1 means none.
    int current = -1;
    for (std::string text; std::getline(in, text);) {
        // Error lines are only collected; ok depends on the exit code alone.
        if (text.find("ERROR") != std::string::npos)
            result.error += text + "\n";
        if (const std::size_t at = text.find(reading); at != std::string::npos) {
            const std::size_t named = text.find("stream ", at);
            current = named == std::string::npos ? -1 : std::stoi(text.substr(named + 7));
        }
        const std::size_t at = text.find(pushed);
        if (current != stream || at == std::string::npos)
            continue;
        // Receives the length of the size number, so the search for the timestamp starts right
        // behind it.
        std::size_t digits = 0;
        result.bytes += std::stoull(text.substr(at + pushed.size()), &digits);
        ++result.buffers;
        const std::size_t ts = text.find("ts ", at + pushed.size() + digits);
        if (ts != std::string::npos) {
            result.lastPts = Seconds(text.substr(ts + 3));
            result.pts.push_back(result.lastPts);
        }
    }
    return result;
}

// The linked pad is video_0 whichever stream is asked for, so the movie needs a video stream. The
// index lines come from the same log for all streams and are filtered by number.
std::vector<IndexedChunk> GstIndex(const std::string& path, int stream) {
    // Lines such as: "Adding stream 0, index entry 10, kf 0, size 0 , offset ..."
    const auto run = testsupport::RunCommand(
        "GST_DEBUG=avidemux:6 GST_DEBUG_NO_COLOR=1 gst-launch-1.0 -q filesrc location=" +
        Quoted(path) + " ! avidemux name=d d.video_0 ! fakesink sync=false");
    const std::string adding = "Adding stream " + std::to_string(stream) + ", index entry ";
    std::vector<IndexedChunk> entries;
    std::istringstream in(run.err);
    for (std::string text; std::getline(in, text);) {
        const std::size_t at = text.find(adding);
        // If the first text was not found, these searches start at npos and fail too, so one check
        // below covers all three.
        const std::size_t kf = text.find(", kf ", at), size = text.find(", size ", at);
        if (at == std::string::npos || kf == std::string::npos || size == std::string::npos)
            continue;
        // The offsets 7 and 5 skip ", size " and ", kf ". The sample line above gives size 0 and
        // no key frame, which is how a repeated frame looks.
        entries.push_back({std::uint32_t(std::stoul(text.substr(size + 7))),
                           std::stoi(text.substr(kf + 5)) != 0});
    }
    return entries;
}

// Gives -1 when no duration was printed.
double DiscoveredDuration(const std::string& path) {
    const auto run = testsupport::RunCommand("gst-discoverer-1.0 " + Quoted(path));
    const std::string said = "Duration: ";
    const std::size_t at = run.out.find(said);
    return at == std::string::npos ? -1 : Seconds(run.out.substr(at + said.size()));
}

// Unlike FrameTimes, these are whole numbers in the stream's own time unit. DecodeVideoFrame
// compares them with frame indexes, which works where one unit is one frame.
std::vector<std::int64_t> DecodedFrameTimes(const std::string& path) {
    const auto run = testsupport::RunCommand("ffprobe -v error -select_streams v:0 -show_entries "
                                             "frame=best_effort_timestamp -of csv=p=0 " +
                                             Quoted(path));
    std::vector<std::int64_t> pts;
    std::istringstream in(run.out);
    for (std::string text; std::getline(in, text);)
        if (!text.empty() && text != "N/A")
            pts.push_back(std::stoll(text));
    return pts;
}

namespace {

// Writes one letter a line, so position matches packet or frame number. Packet flags mark a key
// with K and the frame field prints 1, so both forms are accepted: "K__" then "___" gives "K-".
std::string KeyLetters(const std::string& entries, const std::string& path) {
    const auto run = testsupport::RunCommand("ffprobe -v error -select_streams v:0 " + entries +
                                             " -of csv=p=0 " + Quoted(path));
    std::string letters;
    std::istringstream in(run.out);
    for (std::string text; std::getline(in, text);)
        if (!text.empty())
            letters += text.find('K') != std::string::npos || text.rfind("1", 0) == 0 ? 'K' : '-';
    return letters;
}

} // namespace

// Reports the key flags the file gives its packets, without decoding; DecodedKeyFrames reports
// what the decoder found. Comparing the two shows whether the flags are true.
std::string IndexKeyFrames(const std::string& path) {
    return KeyLetters("-show_entries packet=flags", path);
}

std::string DecodedKeyFrames(const std::string& path) {
    return KeyLetters("-show_entries frame=key_frame", path);
}

// Adds up packet contents only, without chunk headers or indexes.
std::uint64_t VideoPacketBytes(const std::string& path) {
    const auto run = testsupport::RunCommand(
        "ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 " +
        Quoted(path));
    std::uint64_t total = 0;
    std::istringstream in(run.out);
    for (std::string text; std::getline(in, text);)
        if (!text.empty())
            total += std::stoull(text);
    return total;
}

// Buffers of different size, or empty ones, score 0, so a failed decode fails a minimum check. If
// every byte is off by 5 the mean square is 25 and the result is about 34.2 dB.
double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size() || a.empty())
        return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    // Equal buffers would divide by zero below, so they return infinity, which passes any minimum.
    if (sum == 0)
        return INFINITY;
    return 10 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

std::vector<RiffList> TopLevelLists(const std::string& path) {
    std::vector<RiffList> lists;
    std::ifstream in(path, std::ios::binary);
    // The position has 64 bits, so lists that start past 4 GiB can be reached. The walk ends when
    // fewer than 12 bytes are left.
    for (std::uint64_t at = 0;;) {
        char header[12];
        in.seekg(std::streamoff(at));
        if (!in.read(header, sizeof header))
            break;
        std::uint32_t size = 0;
        // Builds the little-endian size byte by byte. The inner cast to unsigned stops a byte of
        // 0x80 or more from spreading its sign over the higher bits.
        for (int i = 0; i < 4; ++i)
            size |= std::uint32_t(std::uint8_t(header[4 + i])) << (8 * i);
        lists.push_back({std::string(header, 4) + " " + std::string(header + 8, 4), size});
        // The size leaves out the 8 bytes of name and size, and chunks are padded to an even
        // length: size 101 moves on by 8 + 101 + 1 = 110.
        at += 8 + size + size % 2;
    }
    return lists;
}

} // namespace vfwtest
