// Movies that were never completed (a crash, a kill, a power cut) open from
// their whole chunks alone and save as complete movies: cut anywhere, they
// keep every whole chunk before the cut, never crash the reader, and read
// back exactly in ffmpeg and GStreamer. A header list torn or damaged is
// rebuilt from the copy of it that a movie being written keeps; a failed
// read is said, never taken for the end of the movie.
#include "MovieOracle.h"
#include "MovieRecorder.h"

#include "platform/Fault.h"
#include "platform/kernel/Kernel.h"
#include "platform/vfw/MovieScan.h"
#include "tests/support/Pictures.h"

#include <fcntl.h>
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

namespace {

void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = char(value >> (8 * i));
}

std::uint32_t Get32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= std::uint32_t(std::uint8_t(bytes[at + std::size_t(i)])) << (8 * i);
    return value;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct Tear {
    const char* name;
    void (*apply)(std::string& bytes);
    bool readable; // false: nothing whole is left to rebuild the headers from
};

void PrintTo(const Tear& t, std::ostream* os) {
    *os << t.name;
}

std::size_t CopyAt(const std::string& b) {
    return b.find("vistrel-headers1");
}

const Tear kTears[] = {
    {"FirstPageZeroed", [](std::string& b) { std::fill(b.begin(), b.begin() + 4096, '\0'); }, true},
    {"AMiddlePageZeroed",
     [](std::string& b) { std::fill(b.begin() + 4096, b.begin() + 8192, '\0'); }, true},
    {"HeaderListTooLong", [](std::string& b) { Put32(b, 16, 0xFFFFFFF0u); }, true},
    {"HeaderListTooShort", [](std::string& b) { Put32(b, 16, 100); }, true},
    {"StreamTypesGarbled",
     [](std::string& b) {
         for (std::size_t at = b.find("strh"); at < CopyAt(b); at = b.find("strh", at + 1))
             b.replace(at + 8, 4, "xxxx");
     },
     true},
    {"UnknownCodec", [](std::string& b) { b.replace(b.find("strf") + 8 + 16, 4, "QQQQ"); }, true},
    {"NoRateInTheHeaderList", [](std::string& b) { Put32(b, b.find("strh") + 8 + 24, 0); }, true},
    {"CopyGarbledHeaderWhole", [](std::string& b) { b[CopyAt(b) + 40] ^= 0x55; }, true},
    {"CopyAndHeaderListGarbled",
     [](std::string& b) {
         b[CopyAt(b) + 40] ^= 0x55;
         std::fill(b.begin(), b.begin() + 4096, '\0');
     },
     false},
};

class TornHeader : public ::testing::TestWithParam<Tear> {
protected:
    testsupport::TempDir m_dir;
};

} // namespace

// Whatever a crash in the middle of a header rewrite or a bad sector left
// of the header list, the copy written beside it once gives the streams
// back: every frame and every sample, at the rate it began with.
TEST_P(TornHeader, IsRebuiltFromTheCopyOfItsHeaders) {
    const std::string complete = m_dir.File("complete.avi");
    MovieOptions options;
    options.sound = true;
    MovieRecorder movie(complete, options);
    ASSERT_EQ(movie.Status(), AVIERR_OK);
    ASSERT_EQ(movie.WriteInterleaved(20, 5, kSoundBytesPerBuffer / 4), AVIERR_OK);
    movie.Release();
    std::string bytes = ReadAll(complete);
    ASSERT_NE(CopyAt(bytes), std::string::npos) << "a movie being written keeps a copy";
    ASSERT_LT(CopyAt(bytes), bytes.find("movi")) << "before its chunks";
    GetParam().apply(bytes);
    const std::string damaged = m_dir.File("damaged.avi"), saved = m_dir.File("saved.avi");
    WriteAll(damaged, bytes);

    const HRESULT hr = Recover(damaged, saved);
    if (!GetParam().readable) {
        EXPECT_EQ(hr, AVIERR_BADFORMAT);
        return;
    }
    ASSERT_EQ(hr, AVIERR_OK);
    const ProbeResult probe = Probe(saved);
    ASSERT_TRUE(probe.ok) << probe.error;
    EXPECT_EQ(probe.Stream("video").at("r_frame_rate"), "15/1");
    EXPECT_TRUE(DecodeVideo(saved) == movie.ExpectedVideo());
    EXPECT_TRUE(DecodeAudio(saved) == movie.ExpectedSound());
    EXPECT_EQ(GstDemux(saved, "video_0", 0).buffers, 20);
}

INSTANTIATE_TEST_SUITE_P(EachTear, TornHeader, ::testing::ValuesIn(kTears),
                         [](const auto& test) { return std::string(test.param.name); });

// A movie whose header list lost its first page was recorded at the pace
// its header list last noted; only the copy is left, so it plays at the
// rate it began with. With its header list whole, the pace noted wins.
TEST(HeaderCopy, KeepsTheRateTheHeaderListNotedWhileItIsWhole) {
    testsupport::TempDir dir;
    const std::string path = dir.File("noted.avi"), saved = dir.File("saved.avi");
    {
        MovieRecorder movie(path, MovieOptions{});
        for (int i = 0; i < 5; ++i)
            movie.WriteFrame();
        ASSERT_EQ(AVIStreamSetRate(movie.Video(), 25, 2), AVIERR_OK);
    }
    ASSERT_EQ(Recover(path, saved), AVIERR_OK);
    EXPECT_EQ(Probe(saved).Stream("video").at("r_frame_rate"), "25/2");
    std::string bytes = ReadAll(path);
    std::fill(bytes.begin(), bytes.begin() + 4096, '\0');
    WriteAll(path, bytes);
    std::filesystem::remove(saved);
    ASSERT_EQ(Recover(path, saved), AVIERR_OK);
    EXPECT_EQ(Probe(saved).Stream("video").at("r_frame_rate"), "15/1");
}

// A movie saved by a copy has a whole header list and no copy of it after
// it. Bytes in its chunks that look like a copy are data, as a sound that
// carries a recording's copy here: it opens with its own headers and gives
// back every frame and every sample.
TEST(HeaderCopy, IsNotLookedForInTheChunksBehindAWholeHeaderList) {
    testsupport::TempDir dir;
    const std::string recorded = dir.File("recorded.avi"), saved = dir.File("saved.avi"),
                      again = dir.File("again.avi");
    MovieOptions options;
    options.sound = true;
    MovieRecorder movie(recorded, options);
    ASSERT_EQ(movie.WriteInterleaved(20, 5, kSoundBytesPerBuffer / 4), AVIERR_OK);
    movie.Release();
    ASSERT_EQ(Recover(recorded, saved), AVIERR_OK);
    const std::string recording = ReadAll(recorded);
    std::string bytes = ReadAll(saved);
    ASSERT_EQ(CopyAt(bytes), std::string::npos) << "a save by a copy writes none";
    const std::size_t copy = CopyAt(recording) - 8; // its JUNK chunk
    const std::size_t copySize = 8 + Get32(recording, copy + 4);
    const std::size_t sound = bytes.find("01wb", bytes.find("movi")) + 8;
    ASSERT_LT(copySize, kSoundBytesPerBuffer);
    bytes.replace(sound, copySize, recording, copy, copySize);
    WriteAll(saved, bytes);

    ASSERT_EQ(Recover(saved, again), AVIERR_OK);
    EXPECT_TRUE(DecodeVideo(again) == movie.ExpectedVideo());
    const std::vector<std::uint8_t> sounds = DecodeAudio(saved);
    EXPECT_EQ(sounds.size(), movie.ExpectedSound().size());
    EXPECT_TRUE(DecodeAudio(again) == sounds);
}

// A read that fails is not the end of the movie: opening it fails, with
// the system's reason, instead of giving fewer chunks than it holds.
TEST(MovieScan, AFailedReadIsNotTakenForTheEnd) {
    testsupport::TempDir dir;
    const std::string path = dir.File("movie.avi");
    {
        MovieRecorder movie(path, MovieOptions{});
        for (int i = 0; i < 10; ++i)
            movie.WriteFrame();
    }
    for (int skip : {0, 3, 8}) {
        platform::fault::Scoped failing("scan", skip, 1000);
        SetLastFileErrno(0);
        PAVIFILE file = nullptr;
        EXPECT_EQ(AVIFileOpen(&file, path.c_str(), 0, nullptr), AVIERR_FILEREAD) << skip;
        EXPECT_EQ(LastFileErrno(), EIO);
        EXPECT_EQ(file, nullptr);
    }
}

// Arbitrary bytes never crash, hang or mislead the scanner: a few hundred
// damaged copies of a small movie, each read to a result whose chunks all
// lie within the file.
TEST(MovieScan, TakesArbitraryBytes) {
    testsupport::TempDir dir;
    const std::string path = dir.File("movie.avi");
    platform::vfw::SetRiffLimit(64 << 10);
    {
        MovieOptions options;
        options.sound = true;
        options.width = options.height = 32;
        MovieRecorder movie(path, options);
        ASSERT_EQ(movie.WriteInterleaved(12, 3, 441), AVIERR_OK);
    }
    platform::vfw::SetRiffLimit(0);
    const std::string original = ReadAll(path);
    std::uint64_t state = 12345;
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return std::uint32_t(state >> 33);
    };
    const std::string damaged = dir.File("damaged.avi");
    for (int round = 0; round < 400; ++round) {
        std::string bytes = original;
        const int changes = 1 + int(next() % 8);
        for (int i = 0; i < changes; ++i) {
            // Mostly in the headers, where sizes and counts are.
            const std::size_t limit =
                next() % 2 ? bytes.size() : std::min<std::size_t>(bytes.size(), 1024);
            const std::size_t at = next() % limit;
            if (next() % 3 == 0)
                Put32(bytes, std::min(at, bytes.size() - 4), next() % 2 ? ~0u : next());
            else
                bytes[at] = char(next());
        }
        if (next() % 4 == 0)
            bytes.resize(next() % bytes.size());
        WriteAll(damaged, bytes);
        const int fd = ::open(damaged.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        std::vector<platform::vfw::StreamState> streams;
        if (platform::vfw::ScanMovie(fd, streams) == AVIERR_OK) {
            EXPECT_LE(streams.size(), 100u);
            for (const auto& s : streams)
                for (const auto& c : s.chunks)
                    EXPECT_LE(c.offset + c.size, bytes.size()) << round;
        }
        ::close(fd);
    }
}
