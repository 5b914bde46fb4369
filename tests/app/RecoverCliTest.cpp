// `vistrel --recover`: a recording killed outright (kill -9, as a crash or a
// power cut leaves it) is saved later from its temporary movie, picture and
// sound, frame for frame; a recording that is still running is left alone.
#include "tests/app/BinaryTest.h"
#include "tests/vfw/MovieOracle.h"
#include "tests/wavein/SoundServer.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF, kRed = 0xFF0000, kBlue = 0x0000FF;
constexpr int kKilledAfterSeconds = 3;

struct Killed {
    const char* codec;
    bool sound;
    bool lossless;
};

void PrintTo(const Killed& k, std::ostream* os) {
    *os << k.codec << (k.sound ? " with sound" : "");
}

class Recover : public BinaryTest {
protected:
    void SetUp() override {
        BinaryTest::SetUp();
        screen->Fill(0, 0, 640, 480, kWhite);
        screen->Fill(100, 80, 50, 40, kRed);
        screen->Fill(150, 120, 60, 30, kBlue);
    }

    static double Number(const vfwtest::Fields& f, const std::string& key) {
        return f.count(key) ? std::stod(f.at(key)) : -1;
    }
};

class KilledRecording : public Recover, public ::testing::WithParamInterface<Killed> {};

} // namespace

TEST_P(KilledRecording, IsSavedByRecoverFromItsWholeChunks) {
    const Killed& k = GetParam();
    std::unique_ptr<vistrel::test::SoundServer> sound;
    std::vector<std::string> args{
        "--record", out.File("never.avi"), "--area", "100,80,300,180", "--seconds", "60", "--codec",
        k.codec};
    if (k.sound) {
        sound = std::make_unique<vistrel::test::SoundServer>();
        ASSERT_TRUE(sound->Running());
        sound->Tone(440, 20);
        args.insert(args.end(), {"--audio", "48000,16,2"});
    }
    auto vistrel = Start(args);
    ASSERT_TRUE(vistrel->WaitForErr("vistrel: recording", 20000)) << vistrel->Err();
    std::this_thread::sleep_for(std::chrono::seconds(kKilledAfterSeconds));
    vistrel->Signal(SIGKILL);
    vistrel->Wait(5000);
    ASSERT_FALSE(fs::exists(out.File("never.avi")));
    ASSERT_FALSE(fs::is_empty(temp.Path())) << "the temporary movie stays";

    auto recover = Start({"--recover", out.Path()});
    ASSERT_EQ(recover->Wait(30000), 0) << recover->Err();
    const std::string movie = recover->Out().substr(0, recover->Out().find('\n'));
    EXPECT_EQ(movie.rfind(out.File("vistrel-"), 0), 0u) << "named by when it was recorded";
    EXPECT_TRUE(fs::is_empty(temp.Path())) << "removed once its copy is complete";

    const vfwtest::ProbeResult probe = vfwtest::Probe(movie);
    ASSERT_TRUE(probe.ok) << probe.error;
    const vfwtest::Fields video = probe.Stream("video");
    const double frames = Number(video, "nb_read_packets");
    EXPECT_GE(frames, (kKilledAfterSeconds - 1) * 14) << "at least N - 1 seconds of picture";
    EXPECT_GE(Number(probe.format, "duration"), kKilledAfterSeconds - 1);
    EXPECT_LE(Number(probe.format, "duration"), kKilledAfterSeconds + 0.5);
    EXPECT_EQ(vfwtest::IndexKeyFrames(movie), vfwtest::DecodedKeyFrames(movie));
    const vfwtest::DemuxResult gst = vfwtest::GstDemux(movie, "video_0", 0);
    EXPECT_TRUE(gst.ok) << gst.error;
    EXPECT_EQ(gst.buffers, int(frames));
    if (k.lossless) {
        const std::vector<std::uint8_t> frame = vfwtest::DecodeVideoFrame(movie, int(frames) - 1);
        ASSERT_EQ(frame.size(), 200u * 100 * 3);
        const Picture area = screen->Snapshot(100, 80, 200, 100);
        for (int y = 0; y < 100; y += 3)
            for (int x = 0; x < 200; x += 3) {
                const std::uint8_t* p = frame.data() + (std::size_t(y) * 200 + std::size_t(x)) * 3;
                ASSERT_EQ(std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0],
                          area.At(x, y))
                    << x << "," << y;
            }
    }
    if (k.sound) {
        const vfwtest::Fields audio = probe.Stream("audio");
        ASSERT_FALSE(audio.empty());
        const double seconds = double(vfwtest::DecodeAudio(movie).size()) / (48000 * 4);
        EXPECT_GE(seconds, kKilledAfterSeconds - 1) << "at least N - 1 seconds of sound";
        // In step where both are there: the last second of sound was still in
        // the device when the recording was killed.
        EXPECT_LE(seconds, Number(probe.format, "duration") + 0.1);
        EXPECT_TRUE(vfwtest::GstDemux(movie, "audio_0", 1).ok);
    }
}

INSTANTIATE_TEST_SUITE_P(EachKind, KilledRecording,
                         ::testing::Values(Killed{"h264rgb", false, true},
                                           Killed{"dib", true, true},
                                           Killed{"mpeg4", false, false}),
                         [](const auto& test) {
                             return std::string(test.param.codec) +
                                    (test.param.sound ? "WithSound" : "");
                         });

TEST_F(Recover, LeavesARecordingThatIsStillRunningAlone) {
    auto vistrel =
        Start({"--record", out.File("running.avi"), "--area", "0,0,100,100", "--seconds", "30"});
    ASSERT_TRUE(vistrel->WaitForErr("vistrel: recording", 20000)) << vistrel->Err();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    TempDir elsewhere;
    auto recover = Start({"--recover", elsewhere.Path()});
    EXPECT_EQ(recover->Wait(20000), 0) << recover->Err();
    EXPECT_NE(recover->Err().find("no unsaved recording was found"), std::string::npos)
        << recover->Err();
    EXPECT_TRUE(fs::is_empty(elsewhere.Path()));
    EXPECT_FALSE(fs::is_empty(temp.Path()));

    vistrel->Signal(SIGINT);
    EXPECT_EQ(vistrel->Wait(20000), 0) << vistrel->Err();
    EXPECT_TRUE(vfwtest::HasVideo(out.File("running.avi"), "", 100, 100));
    EXPECT_TRUE(fs::is_empty(temp.Path()));
}
