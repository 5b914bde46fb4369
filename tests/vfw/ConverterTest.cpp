// Recordings converted into MP4, WebM, Matroska and GIF, as readers nobody
// here wrote see them: ffprobe and ffmpeg, GStreamer's discoverer.
#include "MovieOracle.h"
#include "MovieRecorder.h"

#include "platform/Fault.h"
#include "platform/vfw/MovieConverter.h"
#include "tests/support/Pictures.h"
#include "tests/support/SmallDisk.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace vfwtest;
using platform::vfw::ConversionError;
using platform::vfw::ConversionSettings;
using platform::vfw::MovieConverter;
using platform::vfw::MovieKind;
namespace fs = std::filesystem;

namespace {

constexpr double kFrame = 1.0 / 15;

class ConverterTest : public ::testing::Test {
protected:
    void TearDown() override { platform::fault::Disarm(); }

    // Frames 0-4, a stall of five ticks (empty chunks), frames 10-14 and
    // five repeats of the last picture at the end: 20 ticks, 4/3 s, with
    // 22050 Hz mono sound for all of it.
    std::string RecordingWithRepeats() {
        const std::string path = m_dir.File("repeats.avi");
        MovieOptions options;
        options.sound = true;
        options.channels = 1;
        MovieRecorder movie(path, options);
        EXPECT_EQ(movie.Status(), AVIERR_OK);
        for (LONG at : {0, 1, 2, 3, 4, 10, 11, 12, 13, 14}) {
            const std::vector<std::uint8_t> frame = MakeFrame(160, 120, int(at));
            EXPECT_EQ(AVIStreamWrite(movie.Compressed(), at, 1,
                                     const_cast<std::uint8_t*>(frame.data()), LONG(frame.size()),
                                     AVIIF_KEYFRAME, nullptr, nullptr),
                      AVIERR_OK);
        }
        for (LONG at = 15; at < 20; ++at) // repeats: chunks of no data
            EXPECT_EQ(AVIStreamWrite(movie.Video(), at, 1, nullptr, 0, 0, nullptr, nullptr),
                      AVIERR_OK);
        const std::vector<std::uint8_t> sound = MakeSound(29400, 1, 0);
        EXPECT_EQ(AVIStreamWrite(movie.Audio(), 0, 29400, const_cast<std::uint8_t*>(sound.data()),
                                 LONG(sound.size()), AVIIF_KEYFRAME, nullptr, nullptr),
                  AVIERR_OK);
        movie.Release();
        return path;
    }

    ConversionError Convert(const std::string& from, const std::string& to, MovieKind kind,
                            int quality = -1, ConversionSettings settings = {}) {
        settings.kind = kind;
        settings.quality = quality;
        MovieConverter converter(settings, [this](int percent) {
            m_percents.push_back(percent);
            return percent < m_stopAt;
        });
        return converter.Convert(from, to);
    }

    // Nothing of a failed conversion is left beside its target.
    void ExpectNothingLeft(const std::string& target) {
        EXPECT_FALSE(fs::exists(target));
        for (const auto& entry : fs::directory_iterator(fs::path(target).parent_path()))
            EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
    }

    testsupport::TempDir m_dir;
    std::vector<int> m_percents;
    int m_stopAt = 1000;
};

struct KindCase {
    MovieKind kind;
    const char* file;
    const char* video;
    const char* audio; // empty: none
};

const KindCase kKinds[] = {
    {MovieKind::Mp4, "movie.mp4", "h264", "aac"},
    {MovieKind::WebM, "movie.webm", "vp9", "opus"},
    {MovieKind::Matroska, "movie.mkv", "rawvideo", "pcm_s16le"},
    {MovieKind::Gif, "movie.gif", "gif", ""},
};

// A stall and the repeats at the end keep their time: every picture shows
// when it did in the recording, the file lasts as long, and so does its sound.
TEST_F(ConverterTest, EveryPictureKeepsItsTimeRepeatsIncluded) {
    const std::string avi = RecordingWithRepeats();
    const std::vector<double> recorded = FrameTimes(avi);
    ASSERT_EQ(recorded.size(), 10u);
    ASSERT_NEAR(recorded[5], 10 * kFrame, 1e-3) << "the stall is a gap in the AVI's times";
    const double length = std::stod(Probe(avi).format.at("duration"));
    ASSERT_NEAR(length, 20 * kFrame, 1e-3);
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE(c.file);
        const std::string out = m_dir.File(c.file);
        m_percents.clear();
        const ConversionError e = Convert(avi, out, c.kind);
        ASSERT_FALSE(e.Failed()) << e.reason;
        ASSERT_FALSE(m_percents.empty());
        EXPECT_EQ(m_percents.front(), 0);
        EXPECT_EQ(m_percents.back(), 100);
        EXPECT_TRUE(std::is_sorted(m_percents.begin(), m_percents.end()));

        const ProbeResult probe = Probe(out);
        ASSERT_TRUE(probe.ok) << probe.error;
        EXPECT_EQ(probe.Stream("video").at("codec_name"), c.video);
        EXPECT_EQ(probe.Stream("audio").empty(), std::string(c.audio).empty());
        if (*c.audio) {
            EXPECT_EQ(probe.Stream("audio").at("codec_name"), c.audio);
        }
        EXPECT_NEAR(std::stod(probe.format.at("duration")), length, kFrame);
        const std::vector<double> times = FrameTimes(out);
        ASSERT_EQ(times.size(), recorded.size());
        for (std::size_t i = 0; i < times.size(); ++i)
            EXPECT_NEAR(times[i], recorded[i], 0.012) << "frame " << i; // GIF counts 1/100 s
        if (*c.audio) {
            EXPECT_NEAR(SoundSeconds(out), length, kFrame);
        }
        const Discovery gst = Discover(out);
        EXPECT_TRUE(gst.ok) << gst.output;
        EXPECT_NEAR(gst.duration, length, kFrame) << gst.output;
    }
    EXPECT_EQ(FrameChecksums(m_dir.File("movie.mkv")), FrameChecksums(avi))
        << "Matroska holds the recorded frames themselves";
}

// One H.264 picture and repeats of it to the end, as a still screen
// leaves: the reader gives that packet no presentation time, yet the file
// lasts as long as the recording, copied or encoded.
TEST_F(ConverterTest, AStillH264RecordingLastsItsLength) {
    for (const char* compressor : {"h264", "h264rgb"}) {
        const std::string avi = m_dir.File(std::string(compressor) + "-still.avi");
        MovieOptions options;
        options.compressor = compressor;
        MovieRecorder movie(avi, options);
        ASSERT_EQ(movie.Status(), AVIERR_OK);
        const std::vector<std::uint8_t> frame = MakeFrame(160, 120, 0);
        ASSERT_EQ(AVIStreamWrite(movie.Compressed(), 0, 1, const_cast<std::uint8_t*>(frame.data()),
                                 LONG(frame.size()), AVIIF_KEYFRAME, nullptr, nullptr),
                  AVIERR_OK);
        for (LONG at = 1; at < 20; ++at)
            ASSERT_EQ(AVIStreamWrite(movie.Video(), at, 1, nullptr, 0, 0, nullptr, nullptr),
                      AVIERR_OK);
        movie.Release();
        const double length = std::stod(Probe(avi).format.at("duration"));
        ASSERT_NEAR(length, 20 * kFrame, 1e-3) << compressor;
        for (const KindCase& c : kKinds) {
            SCOPED_TRACE(std::string(compressor) + " into " + c.file);
            const std::string out = m_dir.File(std::string(compressor) + "-" + c.file);
            const ConversionError e = Convert(avi, out, c.kind);
            ASSERT_FALSE(e.Failed()) << e.reason;
            EXPECT_NEAR(std::stod(Probe(out).format.at("duration")), length, kFrame);
        }
    }
}

// MP4 and WebM follow the quality the recording's compressor was set to.
TEST_F(ConverterTest, TheQualitySettingIsFollowed) {
    MovieOptions options;
    options.width = 320;
    options.height = 240;
    const std::string avi = m_dir.File("moving.avi");
    {
        MovieRecorder movie(avi, options);
        for (int i = 0; i < 30; ++i)
            ASSERT_EQ(movie.WriteFrame(), AVIERR_OK);
        movie.Release();
    }
    for (const char* name : {"low.mp4", "high.mp4", "low.webm", "high.webm"}) {
        const bool low = std::string(name).rfind("low", 0) == 0;
        const std::string out = m_dir.File(name);
        const MovieKind kind = *platform::vfw::MovieKindOf(out);
        ASSERT_FALSE(Convert(avi, out, kind, low ? 1000 : 9000).Failed()) << name;
    }
    EXPECT_LT(fs::file_size(m_dir.File("low.mp4")) * 2, fs::file_size(m_dir.File("high.mp4")));
    EXPECT_LT(fs::file_size(m_dir.File("low.webm")) * 2, fs::file_size(m_dir.File("high.webm")));
    const std::vector<std::uint8_t> source = DecodeVideo(avi);
    // Close to the recording but for what 4:2:0 loses, and closer than the low quality.
    for (const char* kind : {"mp4", "webm"}) {
        const double high = Psnr(DecodeVideo(m_dir.File(std::string("high.") + kind)), source);
        const double low = Psnr(DecodeVideo(m_dir.File(std::string("low.") + kind)), source);
        EXPECT_GT(high, 28.0) << kind;
        EXPECT_GT(high, low + 3) << kind;
    }
}

// A conversion that an encoder refuses, that the person stops or that
// fills the disk leaves nothing behind, says why, and leaves the
// recording as it was.
TEST_F(ConverterTest, AFailedOrStoppedConversionLeavesNoFile) {
    const std::string avi = RecordingWithRepeats();
    const std::vector<std::string> before = FrameChecksums(avi);
    {
        platform::fault::Scoped refused("MovieEncoder");
        const ConversionError e = Convert(avi, m_dir.File("refused.mp4"), MovieKind::Mp4);
        EXPECT_EQ(e.result, AVIERR_COMPRESSOR);
        EXPECT_NE(e.reason.find("the encoder libx264 refused to start"), std::string::npos)
            << e.reason;
        ExpectNothingLeft(m_dir.File("refused.mp4"));
    }
    m_stopAt = 30;
    for (const KindCase& c : kKinds) {
        const std::string out = m_dir.File(std::string("stopped-") + c.file);
        EXPECT_EQ(Convert(avi, out, c.kind).result, AVIERR_USERABORT) << c.file;
        ExpectNothingLeft(out);
    }
    m_stopAt = 1000;
    testsupport::SmallDisk disk(m_dir.File("small"), 64 << 10);
    if (!disk.Ready())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    const ConversionError full = Convert(avi, disk.File("full.mkv"), MovieKind::Matroska);
    EXPECT_EQ(full.result, AVIERR_FILEWRITE);
    EXPECT_EQ(full.reason, "No space left on device");
    ExpectNothingLeft(disk.File("full.mkv"));
    EXPECT_EQ(FrameChecksums(avi), before) << "the recording is only read";
}

} // namespace
