// `vistrel --record` as a person runs it: the real binary on a private Xvfb,
// paused and stopped by signals, its movies read by ffprobe, ffmpeg and
// GStreamer.
#include "tests/app/BinaryTest.h"
#include "tests/support/ProgramBinary.h"
#include "tests/support/ScreenTicker.h"
#include "tests/support/Wait.h"
#include "tests/vfw/MovieOracle.h"
#include "tests/wavein/SoundServer.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF, kBlue = 0x0000FF, kRed = 0xFF0000;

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
    // A chunk each tick: a picture, or a repeat where the area was still.
    const double frames = Number(video, "nb_frames");
    EXPECT_EQ(vfwtest::GstIndex(movie, 0).size(), std::size_t(frames));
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
    EXPECT_EQ(gst.buffers, int(Number(video, "nb_read_packets"))) << "a buffer each picture";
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

// Each signal that ends a recording saves it: the terminal closing (HUP)
// and Ctrl+\\ (QUIT) as Ctrl+C and kill do.
TEST_F(Record, EachStopSignalSavesTheRecording) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        const std::string movie = out.File(std::string(strsignal(sig)) + ".avi");
        auto vistrel = Start(
            {"--record", movie, "--area", "0,0,320,240", "--seconds", "600", "--codec", "mjpeg"});
        ASSERT_TRUE(vistrel->WaitForErr("vistrel: recording", 20000)) << vistrel->Err();
        SleepMs(700);
        vistrel->Signal(sig);
        EXPECT_EQ(vistrel->Wait(20000), 0) << strsignal(sig) << ": " << vistrel->Err();
        EXPECT_EQ(vistrel->Out(), movie + "\n") << strsignal(sig);
        EXPECT_TRUE(vfwtest::HasVideo(movie, "mjpeg", 320, 240)) << strsignal(sig);
    }
    EXPECT_TRUE(fs::is_empty(temp.Path()));
}

// Under nohup the person asked the recording to outlive its terminal: the
// hang-up it ignores leaves the recording running to its end.
TEST_F(Record, UnderNohupAHangUpLeavesTheRecordingRunning) {
    const std::string movie = out.File("nohup.avi");
    auto vistrel = testsupport::Start(
        Here({.args = {"--record", movie, "--area", "0,0,320,240", "--seconds", "2"},
              .program = {"nohup", ProgramBinary()}}));
    ASSERT_TRUE(vistrel->WaitForErr("vistrel: recording", 20000)) << vistrel->Err();
    vistrel->Signal(SIGHUP);
    ASSERT_EQ(vistrel->Wait(20000), 0) << vistrel->Err();
    const vfwtest::ProbeResult probe = vfwtest::Probe(movie);
    ASSERT_TRUE(probe.ok) << probe.error;
    EXPECT_NEAR(Number(probe.format, "duration"), 2.0, 1.0 / 15 + 0.02);
}

// A reader of standard output that is gone (`| true`) takes nothing from a
// saved movie: the path is written where no one reads it, and the status
// still says saved.
TEST_F(Record, AClosedStandardOutputLeavesASavedMovieSaved) {
    const std::string movie = out.File("piped.avi");
    const CommandResult r = RunCommand(
        "bash -c " +
        ShellQuoted(CommandLine(Here(
                        {.args = Words("--record " + movie + " --area 0,0,320,240 --seconds 1")})) +
                    " | true; exit ${PIPESTATUS[0]}"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(vfwtest::HasVideo(movie, "h264", 320, 240));
}

// A signal however early in the start-up ends it cleanly: the recording
// either never started (status 1, said, nothing written) or is saved. The
// first moment the program can take a signal is before anything else of it
// runs (see the next test); from there the signals come at moments spread
// over the start-up: the parse, the display, the engine, the first frame.
TEST_F(Record, ASignalDuringTheStartUpNeverKillsTheProgram) {
    int run = 0;
    for (const int sig : {SIGINT, SIGHUP, SIGUSR1})
        for (const int delayMs : {0, 20, 60, 150, 400}) {
            const std::string movie = out.File("start" + std::to_string(++run) + ".avi");
            auto vistrel = Start({"--record", movie, "--area", "0,0,320,240", "--seconds", "600"});
            ASSERT_TRUE(vistrel->WaitUntilCatching(sig, 20000)) << strsignal(sig);
            SleepMs(delayMs);
            vistrel->Signal(sig);
            if (sig == SIGUSR1)
                vistrel->Signal(SIGINT); // a pause that came first still ends
            const int status = vistrel->Wait(20000);
            const std::string what = std::string(strsignal(sig)) + " after " +
                                     std::to_string(delayMs) + " ms: " + vistrel->Err();
            if (status == 0) {
                EXPECT_EQ(vistrel->Out(), movie + "\n") << what;
                EXPECT_TRUE(vfwtest::Probe(movie).ok) << what;
            } else {
                EXPECT_EQ(status, 1) << what;
                EXPECT_NE(vistrel->Err().find("No frame was recorded"), std::string::npos) << what;
                EXPECT_FALSE(fs::exists(movie)) << what;
            }
            EXPECT_TRUE(fs::is_empty(temp.Path())) << what;
        }
}

// The signals are taken before anything else of the program runs, the
// libraries' own start-up included: the system's tracer sees the handlers
// set before the dynamic linker says it initialises the first library.
TEST_F(Record, TheSignalsAreTakenBeforeAnyLibraryStarts) {
    const std::string trace = out.File("trace");
    // (A sanitized build's leak checker cannot run under a tracer.)
    const CommandResult r = RunToEnd(
        Here({.args = Words("--record " + out.File("traced.avi") + " --area 0,0,64,64 --seconds 1"),
              .env = {{"ASAN_OPTIONS", AsanOptionsWithoutLeakCheck()}, {"LD_DEBUG", "files"}},
              .program = {"strace", "-qq", "-e", "signal=none", "-e", "trace=rt_sigaction,writev",
                          "-o", trace, ProgramBinary()},
              .after = " 2>/dev/null"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    const auto first = [&](const std::string& text) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos)
                return i;
        return lines.size();
    };
    const std::size_t firstInit = first("calling init: ");
    ASSERT_LT(firstInit, lines.size()) << "the dynamic linker said nothing";
    for (const char* sig : {"SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT", "SIGUSR1"})
        EXPECT_LT(first(std::string("rt_sigaction(") + sig + ", {sa_handler=0x"), firstInit) << sig;
    EXPECT_LT(first("rt_sigaction(SIGPIPE, {sa_handler=SIG_IGN"), firstInit);
}

// On a terminal the recording says once a second how long it has recorded
// and how large the movie is, on one line it rewrites; through a pipe it
// says nothing of the kind.
TEST_F(Record, ATerminalSeesTheTimeAndSizeOnceASecondAPipeDoesNot) {
    const std::string command = CommandLine(Here(
        {.args = Words("--record " + out.File("tty.avi") + " --area 0,0,320,240 --seconds 3")}));
    const CommandResult onTerminal =
        RunCommand("script -qefc " + ShellQuoted(command) + " /dev/null");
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

// A compressor far too slow for a picture that changes all over (zmbv on
// 640x480 takes a few hundred ms a frame) keeps the movie's time with
// repeats, and says the rate its pictures reached: live on a terminal, and
// at the end for a log.
TEST_F(Record, ACompressorThatCannotKeepUpSaysTheRateReached) {
    const ScreenTicker changing(DisplayName(), 0, 0, 640);
    const std::string movie = out.File("slow.avi");
    const std::string command = CommandLine(
        Here({.args = Words("--record " + movie + " --area 0,0,640,480 --seconds 4 --codec zmbv"),
              .after = " 2>&1"}));
    const CommandResult run = RunCommand("script -qefc " + ShellQuoted(command) + " /dev/null");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(" fps\033[K"), std::string::npos) << run.out;
    const std::string said = "vistrel: the movie has a picture of its own for ";
    const std::size_t at = run.out.find(said);
    ASSERT_NE(at, std::string::npos) << run.out;
    EXPECT_LT(std::stod(run.out.substr(at + said.size())), 10.0) << run.out;
    EXPECT_NE(run.out.find(" of its 15 frames a second; the others repeat the one before"),
              std::string::npos)
        << run.out;
    // Every tick is a frame of the movie all the same.
    const vfwtest::Fields video = vfwtest::Probe(movie).Stream("video");
    EXPECT_NEAR(Number(video, "nb_frames") / Number(video, "duration"), 15, 0.5);
    EXPECT_NEAR(Number(video, "duration"), 4, 0.3);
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

    auto noDisplay = Start({"--record", out.File("d.avi"), "--area", "0,0,8,8", "--seconds", "1"},
                           {{"DISPLAY", ":9999"}});
    EXPECT_NE(noDisplay->Wait(20000), 0);
    EXPECT_NE(noDisplay->Err().find("cannot open the X display"), std::string::npos);
}
