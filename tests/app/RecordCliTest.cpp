// `vistrel --record` as a person runs it: the real binary on a private Xvfb,
// paused and stopped by signals, its movies read by ffprobe, ffmpeg and
// GStreamer.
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

constexpr std::uint32_t kWhite = 0xFFFFFF, kBlue = 0x0000FF, kRed = 0xFF0000;

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

class Record : public BinaryTest {
protected:
    void SetUp() override {
        BinaryTest::SetUp();
        screen->Fill(0, 0, 640, 480, kWhite);
        screen->Fill(100, 80, 50, 40, kRed);
        screen->Fill(150, 120, 60, 30, kBlue);
    }

    double Number(const vfwtest::Fields& f, const std::string& key) {
        return f.count(key) ? std::stod(f.at(key)) : -1;
    }
};

} // namespace

TEST_F(Record, PausedRecordingLastsAsLongAsTheTimeRecorded) {
    const std::string movie = out.File("paused.avi");
    auto vistrel = Start({"--record", movie, "--area", "100,80,302,183", "--seconds", "3"});
    ASSERT_TRUE(vistrel->WaitForErr("vistrel: recording", 20000)) << vistrel->Err();
    SleepMs(1000);
    vistrel->Signal(SIGUSR1);
    SleepMs(1500);
    vistrel->Signal(SIGUSR1);
    ASSERT_EQ(vistrel->Wait(20000), 0) << vistrel->Err();

    const vfwtest::ProbeResult probe = vfwtest::Probe(movie);
    ASSERT_TRUE(probe.ok) << probe.error;
    const vfwtest::Fields video = probe.Stream("video");
    EXPECT_EQ(video.at("width"), "200");
    EXPECT_EQ(video.at("height"), "100");
    const double frames = Number(video, "nb_read_packets");
    EXPECT_GE(frames, 38) << "about 15 frames a second of recording";
    EXPECT_LE(frames, 46) << "the pause took no frames";
    EXPECT_NEAR(Number(probe.format, "duration"), 3.0, 1.0 / 15 + 0.02) << vistrel->Err();

    // Lossless by default: the first frame is the area exactly, top-left first.
    const std::vector<std::uint8_t> frame = vfwtest::DecodeVideo(movie);
    ASSERT_GE(frame.size(), 200u * 100 * 3);
    const Picture area = screen->Snapshot(100, 80, 200, 100);
    for (int y = 0; y < 100; y += 7)
        for (int x = 0; x < 200; x += 7) {
            const std::uint8_t* p = frame.data() + (std::size_t(y) * 200 + std::size_t(x)) * 3;
            ASSERT_EQ(std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0], area.At(x, y))
                << x << "," << y;
        }
    const vfwtest::DemuxResult gst = vfwtest::GstDemux(movie, "video_0", 0);
    EXPECT_TRUE(gst.ok) << gst.error;
    EXPECT_EQ(gst.buffers, int(frames));
    EXPECT_TRUE(fs::is_empty(temp.Path())) << "the temporary movie is gone";
}

TEST_F(Record, AnInterruptStopsAndSavesTheRecording) {
    const std::string movie = out.File("interrupted.avi");
    auto vistrel = Start({"--record", movie, "--area", "0,0,320,240", "--seconds", "600", "--codec",
                          "mjpeg", "--cursor"});
    SleepMs(1500);
    vistrel->Signal(SIGINT);
    ASSERT_EQ(vistrel->Wait(20000), 0) << vistrel->Err();
    const vfwtest::ProbeResult probe = vfwtest::Probe(movie);
    ASSERT_TRUE(probe.ok) << probe.error;
    EXPECT_EQ(probe.Stream("video").at("codec_name"), "mjpeg");
    EXPECT_NEAR(Number(probe.format, "duration"), 1.5, 0.5);
}

// On a terminal the recording says once a second how long it has recorded
// and how large the movie is, on one line it rewrites; through a pipe it
// says nothing of the kind.
TEST_F(Record, ATerminalSeesTheTimeAndSizeOnceASecondAPipeDoesNot) {
    const std::string command = "DISPLAY=" + DisplayName() + " TMPDIR=" + temp.Path() + " " +
                                std::getenv("VISTREL_BINARY") + " --record " + out.File("tty.avi") +
                                " --area 0,0,320,240 --seconds 3";
    const CommandResult onTerminal = RunCommand("script -qefc '" + command + "' /dev/null");
    ASSERT_EQ(onTerminal.exitCode, 0) << onTerminal.out << onTerminal.err;
    for (const char* second : {"\rRecording 0:00:01, ", "\rRecording 0:00:02, "})
        EXPECT_NE(onTerminal.out.find(second), std::string::npos) << onTerminal.out;
    EXPECT_NE(onTerminal.out.find(" KB\033[K"), std::string::npos) << onTerminal.out;
    EXPECT_NE(onTerminal.out.find("\rReady\033[K\r\n" + out.File("tty.avi")), std::string::npos)
        << "the line ends before the path saved: " << onTerminal.out;

    auto piped =
        Start({"--record", out.File("pipe.avi"), "--area", "0,0,320,240", "--seconds", "2"});
    ASSERT_EQ(piped->Wait(20000), 0) << piped->Err();
    EXPECT_EQ(piped->Err().find('\r'), std::string::npos) << piped->Err();
    EXPECT_EQ(piped->Err().find("Recording 0:"), std::string::npos) << piped->Err();
}

TEST_F(Record, SoundAndPictureLastTheTimeRecorded) {
    vistrel::test::SoundServer sound;
    ASSERT_TRUE(sound.Running());
    sound.Tone(440, 10);
    const std::string movie = out.File("sound.avi");
    auto vistrel = Start(
        {"--record", movie, "--area", "100,80,300,180", "--seconds", "3", "--audio", "48000,16,2"});
    ASSERT_EQ(vistrel->Wait(30000), 0) << vistrel->Err();
    const vfwtest::ProbeResult probe = vfwtest::Probe(movie);
    ASSERT_TRUE(probe.ok) << probe.error;
    const vfwtest::Fields audio = probe.Stream("audio");
    ASSERT_FALSE(audio.empty()) << "the movie has a sound stream";
    EXPECT_EQ(audio.at("sample_rate"), "48000");
    EXPECT_EQ(audio.at("channels"), "2");
    const double duration = Number(probe.format, "duration");
    EXPECT_NEAR(duration, 3.0, 1.0 / 15 + 0.02);
    // The sound runs as long as the picture, and it is the tone, not silence.
    const std::vector<std::uint8_t> pcm = vfwtest::DecodeAudio(movie);
    EXPECT_NEAR(double(pcm.size()) / (48000 * 4), duration, 1.0 / 15);
    const std::size_t middle = pcm.size() / 2 / 4 * 4;
    double energy = 0;
    for (std::size_t i = middle; i < middle + 4800 * 4 && i + 1 < pcm.size(); i += 4) {
        const std::int16_t left = std::int16_t(pcm[i] | pcm[i + 1] << 8);
        energy += double(left) * left;
    }
    EXPECT_GT(energy / 4800, 1e7) << "a half-scale tone, not silence";
    EXPECT_TRUE(vfwtest::GstDemux(movie, "audio_0", 1).ok);
    EXPECT_TRUE(vfwtest::GstDemux(movie, "video_0", 0).ok);
}

TEST_F(Record, FailuresAreReportedAndExitNonZero) {
    auto unknown = Start({"--record", out.File("x.avi"), "--area", "0,0,100,100", "--seconds", "1",
                          "--codec", "nosuch"});
    EXPECT_EQ(unknown->Wait(20000), 2) << "refused before recording";
    EXPECT_NE(
        unknown->Err().find("there is no codec named \"nosuch\"; the codecs are dib, h264rgb"),
        std::string::npos)
        << unknown->Err();
    EXPECT_FALSE(fs::exists(out.File("x.avi")));
    EXPECT_TRUE(fs::is_empty(temp.Path()));

    auto noDisplay = std::make_unique<ChildProcess>(
        std::vector<std::string>{std::getenv("VISTREL_BINARY"), "--record", out.File("d.avi"),
                                 "--area", "0,0,8,8", "--seconds", "1"},
        std::map<std::string, std::string>{{"DISPLAY", ":9999"}});
    EXPECT_NE(noDisplay->Wait(20000), 0);
    EXPECT_NE(noDisplay->Err().find("cannot open the X display"), std::string::npos);
}
