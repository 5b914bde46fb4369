// Every compressor: what goes in comes out of ffmpeg (exactly where the
// codec is lossless), GStreamer demuxes every frame, and the index marks
// the key frames the codec made.
#include "MovieOracle.h"
#include "MovieRecorder.h"

#include "tests/support/Pictures.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace vfwtest;

namespace {

struct CodecCase {
    const char* compressor;
    const char* codecName; // as ffprobe names it
    const char* tag;       // the stream's FOURCC as ffprobe shows it
    double minimumPsnr;    // infinity: lossless
    bool keyOnRequest;     // makes a key frame when asked (or every frame is one)
};

void PrintTo(const CodecCase& c, std::ostream* out) {
    *out << c.compressor;
}

constexpr double kExact = INFINITY;

const CodecCase kCases[] = {
    {"dib", "rawvideo", "[0][0][0][0]", kExact, true},
    {"h264rgb", "h264", "H264", kExact, true},
    {"ffvhuff", "ffvhuff", "FFVH", kExact, true},
    {"utvideo", "utvideo", "ULRG", kExact, true},
    {"ffv1", "ffv1", "FFV1", kExact, false},
    {"zmbv", "zmbv", "ZMBV", kExact, false},
    {"mjpeg", "mjpeg", "MJPG", 30, true},
    {"h264", "h264", "H264", 30, true},
    {"mpeg4", "mpeg4", "FMP4", 28, true},
};

class CodecTest : public ::testing::TestWithParam<CodecCase> {
protected:
    testsupport::TempDir m_dir;
};

TEST_P(CodecTest, FramesComeBackAsWritten) {
    const CodecCase& c = GetParam();
    const std::string path = m_dir.File(std::string(c.compressor) + ".avi");
    MovieOptions options;
    options.compressor = c.compressor;
    options.width = 320;
    options.height = 240;
    options.rate = 1000;
    options.scale = 66;
    constexpr int kFrames = 14;
    MovieRecorder movie(path, options);
    ASSERT_EQ(movie.Status(), AVIERR_OK);
    for (int i = 0; i < kFrames; ++i)
        ASSERT_EQ(movie.WriteFrame(), AVIERR_OK) << "frame " << i;
    movie.Release();

    const ProbeResult probe = Probe(path);
    ASSERT_TRUE(probe.ok) << probe.error;
    Fields video = probe.Stream("video");
    EXPECT_EQ(video["codec_name"], c.codecName);
    EXPECT_EQ(video["codec_tag_string"], c.tag);
    EXPECT_EQ(video["nb_frames"], std::to_string(kFrames));
    EXPECT_EQ(video["nb_read_packets"], std::to_string(kFrames));
    EXPECT_EQ(video["time_base"], "33/500");
    EXPECT_EQ(video["avg_frame_rate"], "500/33");
    EXPECT_EQ(video["width"], "320");
    EXPECT_EQ(video["height"], "240");

    const std::vector<std::uint8_t> decoded = DecodeVideo(path);
    ASSERT_EQ(decoded.size(), movie.ExpectedVideo().size());
    if (c.minimumPsnr == kExact)
        EXPECT_TRUE(decoded == movie.ExpectedVideo());
    else
        EXPECT_GE(Psnr(decoded, movie.ExpectedVideo()), c.minimumPsnr);

    const std::string keys = IndexKeyFrames(path);
    EXPECT_EQ(keys.size(), std::size_t(kFrames));
    EXPECT_EQ(keys.front(), 'K');
    EXPECT_EQ(keys, DecodedKeyFrames(path));

    const DemuxResult gst = GstDemux(path, "video_0", 0);
    ASSERT_TRUE(gst.ok) << gst.error;
    EXPECT_EQ(gst.buffers, kFrames);
    EXPECT_NEAR(gst.lastPts, (kFrames - 1) * 0.066, 1e-6);
}

// Rows as a 32-bit display holds them go into every compressor that
// encodes, without a conversion of ours: the movie is the one 24-bit rows
// make, the same stream and, where the codec is lossless, the same pictures
// (a lossy one converts its colours a hair differently: no worse, then).
TEST_P(CodecTest, DisplayRowsMakeTheSameMovie) {
    const CodecCase& c = GetParam();
    if (std::string(c.compressor) == "dib")
        GTEST_SKIP() << "the uncompressed movie takes 24-bit rows only";
    std::string paths[2];
    std::vector<std::uint8_t> source;
    for (int wide = 0; wide < 2; ++wide) {
        paths[wide] = m_dir.File(std::string(c.compressor) + (wide ? "-32.avi" : "-24.avi"));
        MovieOptions options;
        options.compressor = c.compressor;
        options.width = 320;
        options.height = 240;
        options.displayRows = wide;
        MovieRecorder movie(paths[wide], options);
        ASSERT_EQ(movie.Status(), AVIERR_OK);
        for (int i = 0; i < 6; ++i)
            ASSERT_EQ(movie.WriteFrame(), AVIERR_OK);
        source = movie.ExpectedVideo();
    }
    const ProbeResult narrow = Probe(paths[0]), wide = Probe(paths[1]);
    ASSERT_TRUE(narrow.ok && wide.ok) << narrow.error << wide.error;
    for (const char* field : {"codec_name", "codec_tag_string", "pix_fmt", "width", "height",
                              "nb_read_packets", "avg_frame_rate"})
        EXPECT_EQ(narrow.Stream("video").at(field), wide.Stream("video").at(field)) << field;
    if (c.minimumPsnr == kExact)
        EXPECT_TRUE(DecodeVideo(paths[0]) == DecodeVideo(paths[1]));
    else
        EXPECT_GE(Psnr(DecodeVideo(paths[1]), source), Psnr(DecodeVideo(paths[0]), source) - 0.5);
}

// The movie at `path` read from its chunks alone, as recovery reads one a
// crash cut off, saved as `saved`.
HRESULT SaveFromChunks(const std::string& path, const std::string& saved) {
    PAVIFILE file = nullptr;
    if (HRESULT hr = AVIFileOpen(&file, path.c_str(), 0, nullptr); hr != AVIERR_OK)
        return hr;
    PAVISTREAM video = nullptr;
    HRESULT hr = AVIFileGetStream(file, &video, streamtypeVIDEO, 0);
    if (hr == AVIERR_OK)
        hr = AVISave(saved.c_str(), nullptr, nullptr, 1, video, nullptr);
    AVIStreamRelease(video);
    AVIFileRelease(file);
    return hr;
}

// A frame of no bytes repeats the one before: an empty chunk, never a key
// frame, made without the compressor (inter-frame ones too, whose next
// frame still decodes). Readers show the frame before for its time; the
// movie completed, a saved copy and one read back from its chunks alone
// (as recovery reads it) all keep the repeats.
TEST_P(CodecTest, RepeatsAreEmptyChunksThatEveryCopyKeeps) {
    const CodecCase& c = GetParam();
    const std::string path = m_dir.File("repeats.avi"), saved = m_dir.File("saved.avi"),
                      recovered = m_dir.File("recovered.avi");
    MovieOptions options;
    options.compressor = c.compressor;
    MovieRecorder movie(path, options);
    ASSERT_EQ(movie.Status(), AVIERR_OK);
    EXPECT_EQ(movie.WriteRepeat(), AVIERR_BADPARAM) << "no frame to repeat yet";
    const std::string steps = "FRFFRRRFR"; // a frame, or a repeat of the one before
    for (const char step : steps)
        ASSERT_EQ(step == 'F' ? movie.WriteFrame() : movie.WriteRepeat(), AVIERR_OK);
    ASSERT_EQ(AVISave(saved.c_str(), nullptr, nullptr, 1, movie.Video(), nullptr), AVIERR_OK);
    movie.Release();
    ASSERT_EQ(SaveFromChunks(path, recovered), AVIERR_OK);

    const std::vector<std::int64_t> pictures = {0, 2, 3, 7};
    for (const std::string& copy : {path, saved, recovered}) {
        SCOPED_TRACE(copy);
        const std::vector<IndexedChunk> index = GstIndex(copy, 0);
        ASSERT_EQ(index.size(), steps.size());
        for (std::size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(index[i].size == 0, steps[i] == 'R') << "chunk " << i;
            EXPECT_TRUE(index[i].size > 0 || !index[i].key) << "a repeat is no key frame: " << i;
        }
        EXPECT_TRUE(index[0].key);
        const Fields video = Probe(copy).Stream("video");
        EXPECT_EQ(video.at("nb_frames"), std::to_string(steps.size()));
        EXPECT_NEAR(std::stod(video.at("duration")), steps.size() / 15.0, 1e-6);
        EXPECT_EQ(DecodedFrameTimes(copy), pictures);
        const std::vector<std::uint8_t> decoded = DecodeVideo(copy);
        ASSERT_EQ(decoded.size(), movie.ExpectedVideo().size());
        if (c.minimumPsnr == kExact)
            EXPECT_TRUE(decoded == movie.ExpectedVideo());
        else
            EXPECT_GE(Psnr(decoded, movie.ExpectedVideo()), c.minimumPsnr);
        const DemuxResult gst = GstDemux(copy, "video_0", 0);
        ASSERT_TRUE(gst.ok) << gst.error;
        ASSERT_EQ(gst.pts.size(), pictures.size());
        for (std::size_t i = 0; i < pictures.size(); ++i)
            EXPECT_NEAR(gst.pts[i], pictures[i] / 15.0, 1e-6);
    }
}

// A frame written with AVIIF_MAKEKEYFRAME is a key frame where the
// compressor takes the request: a movie whose repeats make the compressor's
// own count of frames run slow still has one every few seconds to seek to.
TEST_P(CodecTest, AFrameAskedForAsAKeyFrameIsOne) {
    const CodecCase& c = GetParam();
    const std::string path = m_dir.File("asked.avi");
    MovieOptions options;
    options.compressor = c.compressor;
    MovieRecorder movie(path, options);
    ASSERT_EQ(movie.Status(), AVIERR_OK);
    constexpr int kFrames = 8, kAsked = 5;
    for (int i = 0; i < kFrames; ++i)
        ASSERT_EQ(movie.WriteFrame(i == kAsked ? AVIIF_MAKEKEYFRAME : 0), AVIERR_OK);
    movie.Release();

    const std::string keys = IndexKeyFrames(path);
    ASSERT_EQ(keys.size(), std::size_t(kFrames));
    EXPECT_EQ(keys.front(), 'K');
    if (c.keyOnRequest) {
        EXPECT_EQ(keys[kAsked], 'K') << keys;
    }
    EXPECT_EQ(keys, DecodedKeyFrames(path));
    const std::vector<std::uint8_t> decoded = DecodeVideo(path);
    ASSERT_EQ(decoded.size(), movie.ExpectedVideo().size());
    if (c.minimumPsnr == kExact)
        EXPECT_TRUE(decoded == movie.ExpectedVideo());
    else
        EXPECT_GE(Psnr(decoded, movie.ExpectedVideo()), c.minimumPsnr);
}

INSTANTIATE_TEST_SUITE_P(Compressors, CodecTest, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.compressor); });

} // namespace
