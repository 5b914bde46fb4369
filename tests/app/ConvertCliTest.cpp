// Recordings saved as MP4, WebM, Matroska and GIF: every codec the real
// binary records, with and without sound, converted into every kind and
// read by ffprobe, ffmpeg and GStreamer; `vistrel --record clip.mp4` as a
// person runs it, and its failures.
#include "platform/vfw/MovieConverter.h"
#include "tests/app/BinaryTest.h"
#include "tests/support/ProgramBinary.h"
#include "tests/support/ScreenTicker.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/Wait.h"
#include "tests/vfw/MovieOracle.h"
#include "tests/wavein/SoundServer.h"

#include <csignal>
#include <filesystem>

using namespace testsupport;
namespace fs = std::filesystem;
using platform::vfw::MovieKind;

namespace {

constexpr double kFrame = 1.0 / 15;
const char* const kCodecs[] = {"dib",  "h264rgb", "ffvhuff", "utvideo", "ffv1",
                               "zmbv", "mjpeg",   "h264",    "mpeg4"};

class Convert : public BinaryTest {
protected:
    void SetUp() override {
        BinaryTest::SetUp();
        screen->Fill(0, 0, 640, 480, 0x204060);
        screen->Fill(20, 20, 60, 40, 0xFF0000);
        screen->Fill(80, 60, 60, 40, 0x00FF00);
    }

    double Number(const vfwtest::Fields& f, const std::string& key) {
        return f.count(key) && f.at(key) != "N/A" ? std::stod(f.at(key)) : -1;
    }

    // Files in `folder` whose name holds `part`.
    int Count(const std::string& folder, const std::string& part) {
        int n = 0;
        for (const auto& e : fs::directory_iterator(folder))
            n += e.path().filename().string().find(part) != std::string::npos;
        return n;
    }
};

// Each of the nine codecs, with and without sound, recorded by the binary
// once and converted into each kind: every file read by ffprobe and by
// GStreamer, as long as the recording (within a frame), its sound as long
// as its picture; Matroska's frames are the recorded ones.
TEST_F(Convert, EveryCodecWithAndWithoutSoundIntoEveryKind) {
    vistrel::test::SoundServer sound;
    ASSERT_TRUE(sound.Running());
    sound.Tone(440, 120);
    struct Kind {
        MovieKind kind;
        const char* extension;
    };
    const Kind kinds[] = {{MovieKind::Mp4, "mp4"},
                          {MovieKind::WebM, "webm"},
                          {MovieKind::Matroska, "mkv"},
                          {MovieKind::Gif, "gif"}};
    for (const char* codec : kCodecs) {
        for (const bool withSound : {false, true}) {
            const std::string name = std::string(codec) + (withSound ? "-sound" : "");
            SCOPED_TRACE(name);
            const std::string avi = out.File(name + ".avi");
            std::vector<std::string> args = {"--record",  avi, "--area",  "20,20,180,140",
                                             "--seconds", "2", "--codec", codec};
            if (withSound)
                args.insert(args.end(), {"--audio", "22050,16,1"});
            auto vistrel = Start(args);
            ASSERT_EQ(vistrel->Wait(30000), 0) << vistrel->Err();
            const double length = Number(vfwtest::Probe(avi).format, "duration");
            ASSERT_GT(length, 1.5);
            // GStreamer has no decoder for some codecs (FFV Huffyuv): it then
            // reads the converted file as far as it reads the recording.
            const bool gstDecodes = vfwtest::Discover(avi).ok;
            for (const Kind& k : kinds) {
                SCOPED_TRACE(k.extension);
                const std::string file = out.File(name + "." + k.extension);
                platform::vfw::MovieConverter converter({k.kind, -1, true}, nullptr);
                const auto error = converter.Convert(avi, file);
                ASSERT_FALSE(error.Failed()) << error.reason;
                const vfwtest::ProbeResult probe = vfwtest::Probe(file);
                ASSERT_TRUE(probe.ok) << probe.error;
                EXPECT_NEAR(Number(probe.format, "duration"), length, kFrame);
                const bool sounds = withSound && k.kind != MovieKind::Gif;
                EXPECT_EQ(!probe.Stream("audio").empty(), sounds);
                if (sounds) {
                    EXPECT_NEAR(vfwtest::SoundSeconds(file), length, kFrame);
                }
                const vfwtest::Discovery gst = vfwtest::Discover(file);
                if (gstDecodes || k.kind != MovieKind::Matroska) {
                    EXPECT_TRUE(gst.ok) << gst.output;
                    EXPECT_NEAR(gst.duration, length, kFrame) << gst.output;
                    EXPECT_EQ(gst.audioStreams, sounds ? 1 : 0) << gst.output;
                } else {
                    EXPECT_NE(gst.output.find("Done discovering"), std::string::npos) << gst.output;
                }
                if (k.kind == MovieKind::Matroska) {
                    EXPECT_EQ(vfwtest::FrameChecksums(file), vfwtest::FrameChecksums(avi));
                }
                if (k.kind == MovieKind::Mp4) {
                    EXPECT_EQ(probe.Stream("video").at("pix_fmt"), "yuv420p");
                }
            }
        }
    }
}

// On a terminal the save's percent follows the recording's line; the file
// is the kind its extension names, with the sound, and nothing else is left.
TEST_F(Convert, RecordIntoMp4ShowsTheSaveOnATerminal) {
    vistrel::test::SoundServer sound;
    ASSERT_TRUE(sound.Running());
    sound.Tone(440, 20);
    const std::string movie = out.File("clip.mp4");
    // gcc 12's leak checker crashes by itself ("Tracer caught signal 11") in
    // about one run of this in a hundred on a loaded machine, as it stops the
    // threads of the conversion just ended; the other conversions through
    // the program keep it.
    const std::string command = CommandLine(Here(
        {.args = Words("--record " + movie + " --area 0,0,320,240 --seconds 2 --audio 48000,16,2"),
         .env = {{"PULSE_SERVER", std::getenv("PULSE_SERVER")},
                 {"ASAN_OPTIONS", AsanOptionsWithoutLeakCheck()}}}));
    const CommandResult run = RunCommand("script -qefc " + ShellQuoted(command) + " /dev/null");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("\rSaving MP4 video 0%\033[K"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\rReady\033[K\r\n" + movie), std::string::npos) << run.out;
    const vfwtest::ProbeResult probe = vfwtest::Probe(movie);
    ASSERT_TRUE(probe.ok) << probe.error;
    EXPECT_EQ(probe.format.at("format_name").find("mp4") != std::string::npos, true);
    EXPECT_EQ(probe.Stream("video").at("codec_name"), "h264");
    EXPECT_EQ(probe.Stream("audio").at("codec_name"), "aac");
    EXPECT_NEAR(Number(probe.format, "duration"), 2.0, kFrame + 0.03);
    EXPECT_TRUE(fs::is_empty(temp.Path())) << "the temporary movie is gone once saved";
    EXPECT_EQ(Count(out.Path(), ".part"), 0);
}

TEST_F(Convert, AnExtensionOfNoKindIsRefusedBeforeRecording) {
    auto mov = Start({"--record", out.File("clip.mov"), "--area", "0,0,64,64", "--seconds", "1"});
    EXPECT_EQ(mov->Wait(20000), 2);
    EXPECT_NE(mov->Err().find("cannot record into " + out.File("clip.mov") +
                              ": its extension names no kind of file Vistrel writes; the kinds "
                              "are .avi, .mp4, .webm, .mkv, .gif"),
              std::string::npos)
        << mov->Err();
    auto gif = Start({"--record", out.File("clip.gif"), "--area", "0,0,64,64", "--seconds", "1",
                      "--audio", "44100,16,2"});
    EXPECT_EQ(gif->Wait(20000), 2);
    EXPECT_NE(gif->Err().find("a GIF animation has no sound"), std::string::npos) << gif->Err();
    EXPECT_TRUE(fs::is_empty(out.Path()));
    EXPECT_TRUE(fs::is_empty(temp.Path()));
    // Without an extension the name gets .avi, as before.
    auto plain = Start({"--record", out.File("clip"), "--area", "0,0,64,64", "--seconds", "1"});
    ASSERT_EQ(plain->Wait(20000), 0) << plain->Err();
    EXPECT_TRUE(vfwtest::Probe(out.File("clip.avi")).ok);
}

// A disk that fills during the conversion: the partial file is gone, the
// recording is kept where --recover finds it, the reason is said (status 4).
TEST_F(Convert, AFullDiskDuringTheConversionKeepsTheRecording) {
    SmallDisk disk(out.File("small"), 96 << 10);
    if (!disk.Ready())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    const std::string movie = disk.File("clip.mkv");
    // A picture every tick, as in a lively recording: enough to fill the disk.
    const ScreenTicker ticker(DisplayName(), 0, 0, 8);
    auto vistrel =
        Start({"--record", movie, "--area", "0,0,320,240", "--seconds", "2", "--codec", "ffvhuff"});
    ASSERT_EQ(vistrel->Wait(30000), 4) << vistrel->Err();
    EXPECT_NE(vistrel->Err().find("The movie could not be saved as " + movie +
                                  ": No space left on device."),
              std::string::npos)
        << vistrel->Err();
    EXPECT_NE(vistrel->Err().find("It is kept as " + temp.Path()), std::string::npos)
        << vistrel->Err();
    EXPECT_FALSE(fs::exists(movie));
    EXPECT_EQ(Count(disk.Path(), ".part"), 0) << "the partial file is removed";
    EXPECT_EQ(Count(temp.Path(), ".tempavi"), 1);

    TempDir recovered;
    auto recover = Start({"--recover", recovered.Path()});
    ASSERT_EQ(recover->Wait(30000), 0) << recover->Err();
    const std::string saved = recover->Out().substr(0, recover->Out().find('\n'));
    const vfwtest::ProbeResult probe = vfwtest::Probe(saved);
    ASSERT_TRUE(probe.ok) << probe.error << " " << saved;
    EXPECT_EQ(probe.Stream("video").at("codec_name"), "ffvhuff");
    EXPECT_NEAR(Number(probe.format, "duration"), 2.0, kFrame + 0.03);
}

// A SIGINT while the conversion runs stops it: nothing is left at
// the target, the recording is kept (status 4).
TEST_F(Convert, AnInterruptDuringTheConversionStopsIt) {
    const std::string movie = out.File("long.webm");
    // A picture every tick, so that the conversion takes a while.
    const ScreenTicker ticker(DisplayName(), 0, 0, 8);
    auto vistrel =
        Start({"--record", movie, "--area", "0,0,640,480", "--seconds", "6", "--codec", "dib"});
    ASSERT_TRUE(WaitUntil([&] { return Count(out.Path(), ".part") > 0; })) << vistrel->Err();
    vistrel->Signal(SIGINT);
    ASSERT_EQ(vistrel->Wait(30000), 4) << vistrel->Err();
    EXPECT_NE(vistrel->Err().find("It is kept as "), std::string::npos) << vistrel->Err();
    EXPECT_FALSE(fs::exists(movie));
    EXPECT_EQ(Count(out.Path(), ".part"), 0);
    EXPECT_EQ(Count(temp.Path(), ".tempavi"), 1);
}

} // namespace
