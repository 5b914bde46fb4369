// Movies that were never completed (a crash, a kill, a power cut) open from
// their whole chunks alone and save as complete movies: cut anywhere, they
// keep every whole chunk before the cut, never crash the reader, and read
// back exactly in ffmpeg and GStreamer.
#include "MovieOracle.h"
#include "MovieRecorder.h"

#include "tests/support/Pictures.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vfwtest;

namespace {

constexpr int kWidth = 160, kHeight = 120;
constexpr std::size_t kFrameBytes = kWidth * kHeight * 3;
constexpr std::size_t kSoundBytesPerBuffer = 2205 * 4; // a tenth of a second, 16-bit stereo

// One chunk of the complete movie, as ffprobe finds it (it reads a long
// sound chunk as several packets, each placed after the one before: they
// are one here).
struct Packet {
    int stream = 0;
    std::uint64_t pos = 0; // of the chunk's header
    std::uint64_t size = 0;
};

std::vector<Packet> Packets(const std::string& path) {
    const auto run = testsupport::RunCommand(
        "ffprobe -v error -show_entries packet=stream_index,pos,size -of csv=p=0 '" + path + "'");
    std::vector<Packet> packets;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        Packet p;
        char comma = 0;
        std::istringstream fields(line);
        if (!(fields >> p.stream >> comma >> p.size >> comma >> p.pos))
            continue;
        if (!packets.empty() && packets.back().stream == p.stream &&
            packets.back().pos + packets.back().size == p.pos)
            packets.back().size += p.size;
        else
            packets.push_back(p);
    }
    return packets;
}

std::uint64_t Find(const std::string& path, const std::string& bytes, int nth) {
    std::ifstream in(path, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t at = std::string::npos;
    for (int i = 0; i <= nth; ++i)
        at = all.find(bytes, at == std::string::npos ? 0 : at + 1);
    return at;
}

// The file opened for reading, its streams saved as a new movie;
// AVIERR_NODATA when not a whole frame is there to save.
HRESULT Recover(const std::string& damaged, const std::string& saved) {
    PAVIFILE file = nullptr;
    if (HRESULT hr = AVIFileOpen(&file, damaged.c_str(), 0, nullptr); hr != AVIERR_OK)
        return hr;
    PAVISTREAM video = nullptr, audio = nullptr;
    HRESULT hr = AVIFileGetStream(file, &video, streamtypeVIDEO, 0);
    AVISTREAMINFO info{};
    if (hr == AVIERR_OK && AVIStreamInfo(video, &info, sizeof info) == AVIERR_OK &&
        info.dwLength == 0)
        hr = AVIERR_NODATA;
    if (hr == AVIERR_OK) {
        const bool sound = AVIFileGetStream(file, &audio, streamtypeAUDIO, 0) == AVIERR_OK;
        hr = sound ? AVISave(saved.c_str(), nullptr, nullptr, 2, video, nullptr, audio, nullptr)
                   : AVISave(saved.c_str(), nullptr, nullptr, 1, video, nullptr);
    }
    if (audio)
        AVIStreamRelease(audio);
    if (video)
        AVIStreamRelease(video);
    AVIFileRelease(file);
    return hr;
}

struct Cut {
    const char* name;
    // Where to cut the complete movie, found from its packets and bytes.
    std::uint64_t (*at)(const std::vector<Packet>&, const std::string& path);
};

std::uint64_t VideoPos(const std::vector<Packet>& packets, int frame) {
    for (const Packet& p : packets)
        if (p.stream == 0 && frame-- == 0)
            return p.pos;
    return 0;
}

const Cut kCuts[] = {
    {"InsideTheHeader", [](const auto&, const auto&) -> std::uint64_t { return 300; }},
    {"BeforeTheFirstChunk", [](const auto& p, const auto&) { return VideoPos(p, 0); }},
    {"InsideAChunk", [](const auto& p, const auto&) { return VideoPos(p, 5) + 8 + 1000; }},
    {"InsideAChunkHeader", [](const auto& p, const auto&) { return VideoPos(p, 5) + 5; }},
    {"BetweenChunks", [](const auto& p, const auto&) { return VideoPos(p, 7); }},
    {"InsideAnOpenDmlIndex",
     [](const auto&, const auto& path) { return Find(path, "ix00", 0) + 20; }},
    {"InsideTheLegacyIndex",
     [](const auto&, const auto& path) { return Find(path, "idx1", 0) + 40; }},
    {"InTheThirdRiff", [](const auto& p, const auto&) { return VideoPos(p, 25) + 8 + 100; }},
    {"AtTheEnd", [](const auto& p, const auto&) { return VideoPos(p, 29) + 8 + kFrameBytes; }},
};

void PrintTo(const Cut& cut, std::ostream* os) {
    *os << cut.name;
}

class Recovery : public ::testing::TestWithParam<Cut> {
protected:
    void TearDown() override { platform::vfw::SetRiffLimit(0); }
    testsupport::TempDir m_dir;
};

} // namespace

// 30 frames with sound, over several OpenDML RIFFs (a small RIFF limit
// stands for 1 GiB), cut at each place: what comes back is every whole
// chunk before the cut, frame for frame and sample for sample.
TEST_P(Recovery, ACutMovieKeepsEveryWholeChunk) {
    platform::vfw::SetRiffLimit(600 << 10);
    const std::string complete = m_dir.File("complete.avi");
    MovieOptions options;
    options.sound = true;
    MovieRecorder movie(complete, options);
    ASSERT_EQ(movie.Status(), AVIERR_OK);
    ASSERT_EQ(movie.WriteInterleaved(30, 2, kSoundBytesPerBuffer / 4), AVIERR_OK);
    movie.Release();
    ASSERT_GE(TopLevelLists(complete).size(), 3u) << "the movie spans several RIFFs";
    const std::vector<Packet> packets = Packets(complete);
    ASSERT_EQ(packets.size(), 45u);

    const std::uint64_t cut = GetParam().at(packets, complete);
    ASSERT_GT(cut, 0u);
    const std::string damaged = m_dir.File("damaged.avi");
    std::filesystem::copy_file(complete, damaged);
    std::filesystem::resize_file(damaged, cut);

    std::size_t frames = 0, soundBytes = 0;
    for (const Packet& p : packets) {
        if (p.pos + 8 + p.size > cut)
            continue;
        if (p.stream == 0)
            ++frames;
        else
            soundBytes += p.size;
    }
    const std::string saved = m_dir.File("saved.avi");
    const HRESULT hr = Recover(damaged, saved);
    if (frames == 0) {
        EXPECT_NE(hr, AVIERR_OK) << "nothing to save from a movie without a whole frame";
        return;
    }
    ASSERT_EQ(hr, AVIERR_OK);
    const ProbeResult probe = Probe(saved);
    ASSERT_TRUE(probe.ok) << probe.error;
    EXPECT_EQ(probe.Stream("video").at("nb_read_packets"), std::to_string(frames));
    const std::vector<std::uint8_t>& video = movie.ExpectedVideo();
    EXPECT_TRUE(DecodeVideo(saved) ==
                std::vector<std::uint8_t>(video.begin(), video.begin() + frames * kFrameBytes));
    const std::vector<std::uint8_t>& sound = movie.ExpectedSound();
    if (soundBytes > 0) {
        EXPECT_TRUE(DecodeAudio(saved) ==
                    std::vector<std::uint8_t>(sound.begin(), sound.begin() + soundBytes));
    }
    EXPECT_EQ(GstDemux(saved, "video_0", 0).buffers, int(frames));
}

INSTANTIATE_TEST_SUITE_P(EachPlace, Recovery, ::testing::ValuesIn(kCuts),
                         [](const auto& test) { return std::string(test.param.name); });

namespace {

struct Unfinished {
    const char* compressor;
};

void PrintTo(const Unfinished& u, std::ostream* os) {
    *os << u.compressor;
}

class UnfinishedMovie : public ::testing::TestWithParam<Unfinished> {
protected:
    void TearDown() override { platform::vfw::SetCheckpointInterval(1000); }
    testsupport::TempDir m_dir;
};

} // namespace

// A process that dies while writing leaves a movie that players read as
// far as its last checkpoint, and that opens whole from its chunks, with
// its key frames found again and the rate it last stated.
TEST_P(UnfinishedMovie, OpensWholeAndReadsAsFarAsItsLastCheckpoint) {
    platform::vfw::SetCheckpointInterval(50);
    const std::string path = m_dir.File("unfinished.avi");
    MovieOptions options;
    options.compressor = GetParam().compressor;
    options.sound = true;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        MovieRecorder movie(path, options);
        for (int i = 0; i < 40; ++i) {
            movie.WriteFrame();
            if (i % 4 == 3)
                movie.WriteSound(2205);
        }
        AVIStreamSetRate(movie.Video(), 25, 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // a checkpoint or more
        _exit(movie.Frames() == 40 ? 0 : 1);                         // nothing completes the file
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);

    const ProbeResult asLeft = Probe(path);
    ASSERT_TRUE(asLeft.ok) << "readable as it was left: " << asLeft.error;
    EXPECT_EQ(asLeft.Stream("video").at("nb_read_packets"), "40");
    EXPECT_EQ(asLeft.Stream("video").at("r_frame_rate"), "25/2");

    const std::string saved = m_dir.File("saved.avi");
    ASSERT_EQ(Recover(path, saved), AVIERR_OK);
    const ProbeResult probe = Probe(saved);
    ASSERT_TRUE(probe.ok) << probe.error;
    EXPECT_EQ(probe.Stream("video").at("nb_read_packets"), "40");
    EXPECT_EQ(probe.Stream("video").at("r_frame_rate"), "25/2");
    EXPECT_EQ(DecodeAudio(saved).size(), 10u * 2205 * 4);
    EXPECT_EQ(IndexKeyFrames(saved), DecodedKeyFrames(saved)) << "key frames found again";
    EXPECT_TRUE(GstDemux(saved, "video_0", 0).ok);
}

INSTANTIATE_TEST_SUITE_P(EachKindOfCompressor, UnfinishedMovie,
                         ::testing::Values(Unfinished{"dib"}, Unfinished{"h264rgb"},
                                           Unfinished{"h264"}, Unfinished{"mpeg4"},
                                           Unfinished{"zmbv"}, Unfinished{"mjpeg"}),
                         [](const auto& test) { return std::string(test.param.compressor); });
