// `vistrel --record --audio` through a stall, through the real binary: the
// program stopped for seconds (as swapping or a heavy load stops it), or the
// X server not answering its grabs. Every tick that passed in the stall is
// a repeat of the last picture (a chunk of length zero that is never a key
// frame), so the movie keeps its rate and its picture keeps the sound's
// time. ffprobe, ffmpeg and GStreamer read the movies.
#include "app/ExitStatus.h"
#include "tests/app/BinaryTest.h"
#include "tests/support/ScreenTicker.h"
#include "tests/support/Wait.h"
#include "tests/vfw/MovieOracle.h"
#include "tests/wavein/SoundAnalysis.h"
#include "tests/wavein/SoundServer.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

using namespace testsupport;
using vistrel::test::SoundOnServer;
using vistrel::test::SoundServer;

namespace {
[[maybe_unused]] const bool kSound = SoundOnServer::Register();

constexpr std::uint32_t kWhite = 0xFFFFFF, kRed = 0xFF0000, kBlue = 0x0000FF;
constexpr int kWidth = 160, kHeight = 120;
constexpr int kSeconds = 8;
constexpr int kStallAtMs = 2000;
// A second after the stall the screen turns blue as the tone stops: where
// the two land in the movie shows whether picture and sound are in step.
constexpr int kMarkAfterMs = 1000;
constexpr double kTicksPerSecond = 1000.0 / 67;
constexpr int kSoundRate = 48000;

struct Stall {
    const char* name;
    bool display; // the X server stopped; else the recorder itself
    int ms;
    const char* codec;
};

void PrintTo(const Stall& s, std::ostream* os) {
    *os << s.name;
}

// Which of the screen's colours the middle of decoded frame `index` shows
// (lossy codecs come close, not exact).
std::uint32_t ColourOf(const std::vector<std::uint8_t>& frames, std::size_t index) {
    const std::size_t at = (index * kWidth * kHeight + kHeight / 2 * kWidth + kWidth / 2) * 3;
    if (at + 3 > frames.size())
        return 0;
    const int b = frames[at], g = frames[at + 1], r = frames[at + 2];
    std::uint32_t best = 0;
    int bestDistance = 1 << 30;
    for (const std::uint32_t c : {kWhite, kRed, kBlue}) {
        const int dr = r - int(c >> 16), dg = g - int(c >> 8 & 0xFF), db = b - int(c & 0xFF);
        if (const int d = dr * dr + dg * dg + db * db; d < bestDistance)
            best = c, bestDistance = d;
    }
    return best;
}

// Seconds into the sound where the tone ends: the end of the last 10 ms
// that still hold it.
double ToneEnd(const std::vector<std::int16_t>& samples) {
    constexpr std::size_t kWindow = kSoundRate / 100;
    for (std::size_t from = samples.size() / 2; from >= kWindow;) {
        from -= kWindow;
        if (vistrel::test::ToneLevel(samples, 2, 440, kSoundRate, from, kWindow) > 4000)
            return double(from + kWindow) / kSoundRate;
    }
    return -1;
}

// The longest run of empty chunks in a stream's index: where it starts, how long it is.
struct EmptyRun {
    std::size_t start = 0, length = 0;
};
EmptyRun LongestEmptyRun(const std::vector<vfwtest::IndexedChunk>& index) {
    EmptyRun longest, current;
    for (std::size_t i = 0; i < index.size(); ++i) {
        if (index[i].size != 0) {
            current = {i + 1, 0};
            continue;
        }
        if (++current.length > longest.length)
            longest = current;
    }
    return longest;
}

class StallTest : public BinaryTest {
protected:
    void SetUp() override {
        BinaryTest::SetUp();
        s_sound = SoundOnServer::Server();
        ASSERT_TRUE(s_sound && s_sound->Running());
        screen->Fill(0, 0, 640, 480, kWhite);
        // A corner of the area changes all the time, so every tick out of
        // the stall takes a picture of its own (a still area's ticks would
        // be repeats too): the stall's repeats are the only ones.
        ticker = std::make_unique<ScreenTicker>(DisplayName(), 0, 0, 8);
    }

    void TearDown() override {
        ticker.reset();
        BinaryTest::TearDown();
    }

    // The stall's repeats in `movie`: a run of about `ticks` empty chunks
    // that starts about `atSeconds` in, none of them a key frame where the
    // movie has an index that says so (without one avidemux takes every
    // chunk for a key frame), each shown by ffmpeg as the picture before.
    static void ExpectRepeats(const std::string& movie, double ticks, double atSeconds,
                              bool indexed = true) {
        const std::vector<vfwtest::IndexedChunk> index = vfwtest::GstIndex(movie, 0);
        ASSERT_FALSE(index.empty());
        EXPECT_TRUE(index[0].key && index[0].size > 0) << "the first frame is whole";
        std::vector<std::int64_t> whole;
        for (std::size_t i = 0; i < index.size(); ++i) {
            EXPECT_TRUE(index[i].size > 0 || !index[i].key || !indexed)
                << "an empty chunk at " << i << " is marked a key frame";
            if (index[i].size > 0)
                whole.push_back(std::int64_t(i));
        }
        const EmptyRun run = LongestEmptyRun(index);
        EXPECT_NEAR(double(run.length), ticks, 3) << "repeats for the ticks of the stall";
        EXPECT_NEAR(run.start / kTicksPerSecond, atSeconds, 0.35) << "where the stall was";
        EXPECT_EQ(vfwtest::DecodedFrameTimes(movie), whole);
    }

    static inline SoundServer* s_sound = nullptr;
    std::unique_ptr<ScreenTicker> ticker;
};

class RecordStall : public StallTest, public ::testing::WithParamInterface<Stall> {};

} // namespace

TEST_P(RecordStall, EveryTickOfTheStallIsARepeatAndThePictureKeepsTheSoundsTime) {
    const Stall& stall = GetParam();
    const std::string movie = out.File("stall.avi");
    const pid_t tone = s_sound->Tone(440, 30);
    auto vistrel =
        Start({"--record", movie, "--area", "0,0,160,120", "--seconds", std::to_string(kSeconds),
               "--audio", "48000,16,2", "--codec", stall.codec});
    ASSERT_TRUE(vistrel->WaitForErr("vistrel: recording", 20000)) << vistrel->Err();
    const auto recording = std::chrono::steady_clock::now();
    SleepMs(kStallAtMs);
    const pid_t stopped = stall.display ? DisplayServerPid() : vistrel->Pid();
    kill(stopped, SIGSTOP);
    if (!stall.display) {
        // What the screen shows when the program runs again is recorded then.
        SleepMs(200);
        screen->Refill(kRed);
        SleepMs(stall.ms - 200);
    } else {
        SleepMs(stall.ms);
    }
    kill(stopped, SIGCONT);
    SleepMs(kMarkAfterMs);
    screen->Refill(kBlue);
    SoundServer::Stop(tone);
    const int status = vistrel->Wait(30000);
    const double ran =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - recording).count();
    if (stall.display) {
        ASSERT_EQ(status, 0) << vistrel->Err();
    } else {
        // Stopped, the program took no sound either: what the sound server
        // did not keep for it is silence, and said.
        ASSERT_TRUE(status == 0 || status == kExitSoundIncomplete) << status << vistrel->Err();
        EXPECT_TRUE(status == 0 ||
                    vistrel->Err().find("The sound of this recording is incomplete") !=
                        std::string::npos);
    }

    // The nominal rate, and as long as the time recorded and the sound.
    const vfwtest::ProbeResult probe = vfwtest::Probe(movie);
    ASSERT_TRUE(probe.ok) << probe.error;
    const vfwtest::Fields video = probe.Stream("video");
    const double frames = std::stod(video.at("nb_frames"));
    const double duration = std::stod(video.at("duration"));
    const double rate = frames / duration;
    EXPECT_NEAR(rate, kTicksPerSecond, 0.25) << frames << " frames in " << duration << " s";
    // The time recorded: the seconds asked for, more only when a busy
    // machine lets it stop late.
    EXPECT_GE(duration, kSeconds - 1.0 / 15);
    EXPECT_LE(duration, ran + 0.15);
    const std::vector<std::uint8_t> pcm = vfwtest::DecodeAudio(movie);
    std::vector<std::int16_t> samples(pcm.size() / 2);
    std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
    EXPECT_NEAR(double(samples.size() / 2) / kSoundRate, duration, 1.0 / 15);

    // The stall's ticks: one run of empty chunks where it was, none a key frame.
    ExpectRepeats(movie, stall.ms * kTicksPerSecond / 1000, kStallAtMs / 1000.0);
    const std::vector<vfwtest::IndexedChunk> index = vfwtest::GstIndex(movie, 0);
    ASSERT_EQ(index.size(), std::size_t(frames)) << "every tick is a chunk";
    const EmptyRun run = LongestEmptyRun(index);
    std::vector<std::int64_t> whole; // the pictures taken
    for (std::size_t i = 0; i < index.size(); ++i)
        if (index[i].size > 0)
            whole.push_back(std::int64_t(i));
    const std::vector<std::uint8_t> decoded = vfwtest::DecodeVideo(movie);
    ASSERT_EQ(decoded.size(), whole.size() * kWidth * kHeight * 3);
    std::size_t after = 0; // the first picture past the stall
    while (after < whole.size() && std::size_t(whole[after]) < run.start)
        ++after;
    ASSERT_GT(after, 0u);
    ASSERT_LT(after, whole.size());
    EXPECT_EQ(ColourOf(decoded, after - 1), kWhite) << "the repeats show the picture before";
    if (!stall.display) {
        // The picture taken when it ran again (or, when it was stopped in
        // the middle of a grab, the one after the grab it finished).
        std::size_t red = 0;
        while (red < whole.size() && ColourOf(decoded, red) != kRed)
            ++red;
        EXPECT_TRUE(red == after || red == after + 1) << red << " " << after;
    }
    std::size_t blue = after;
    while (blue < whole.size() && ColourOf(decoded, blue) != kBlue)
        ++blue;
    ASSERT_LT(blue, whole.size()) << "the mark is in the movie";
    const double pictureMark = double(whole[blue]) / rate, soundMark = ToneEnd(samples);
    EXPECT_NEAR(pictureMark, soundMark, 0.1) << "the screen turned blue at " << pictureMark
                                             << " s, the tone stopped at " << soundMark << " s";

    // GStreamer: a buffer for each picture, at the same times; the whole duration.
    const vfwtest::DemuxResult gst = vfwtest::GstDemux(movie, "video_0", 0);
    EXPECT_TRUE(gst.ok) << gst.error;
    ASSERT_EQ(gst.pts.size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i)
        ASSERT_NEAR(gst.pts[i], double(whole[i]) / rate, 0.002) << "picture " << i;
    EXPECT_NEAR(vfwtest::DiscoveredDuration(movie), duration, 0.01);
}

INSTANTIATE_TEST_SUITE_P(EachStall, RecordStall,
                         ::testing::Values(Stall{"ProgramStopped3sH264Rgb", false, 3000, "h264rgb"},
                                           Stall{"ProgramStopped3sDib", false, 3000, "dib"},
                                           Stall{"DisplayHeld2sH264", true, 2000, "h264"},
                                           Stall{"DisplayHeld2sFfvhuff", true, 2000, "ffvhuff"}),
                         [](const auto& test) { return std::string(test.param.name); });

// A recording cut off by a crash after a stall: the temporary movie as its
// last checkpoint left it, and the movie --recover saves from its chunks,
// keep the stall's repeats.
TEST_F(StallTest, ACrashAfterAStallLeavesItsRepeatsToTheRecovery) {
    const pid_t tone = s_sound->Tone(440, 30);
    auto vistrel = Start({"--record", out.File("never.avi"), "--area", "0,0,160,120", "--seconds",
                          "60", "--audio", "48000,16,2"});
    ASSERT_TRUE(vistrel->WaitForErr("vistrel: recording", 20000)) << vistrel->Err();
    SleepMs(1500);
    vistrel->Signal(SIGSTOP);
    SleepMs(2000);
    vistrel->Signal(SIGCONT);
    SleepMs(2500); // a checkpoint or two
    vistrel->Signal(SIGKILL);
    vistrel->Wait(5000);
    SoundServer::Stop(tone);

    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(temp.Path()))
        left.push_back(entry.path().string());
    ASSERT_EQ(left.size(), 1u) << "the temporary movie stays";
    {
        SCOPED_TRACE("as it was left");
        ExpectRepeats(left[0], 2000 * kTicksPerSecond / 1000, 1.5, false);
    }
    auto recover = Start({"--recover", out.Path()});
    ASSERT_EQ(recover->Wait(30000), 0) << recover->Err();
    const std::string movie = recover->Out().substr(0, recover->Out().find('\n'));
    SCOPED_TRACE("recovered");
    ExpectRepeats(movie, 2000 * kTicksPerSecond / 1000, 1.5);
}

// The program stopped, and asked to stop while it was (Ctrl+C at a frozen
// terminal): it stops when it runs again, and every tick of the stall is a
// repeat up to the stop, so the picture lasts as long as the recording.
TEST_F(StallTest, AStopDuringAStallHasTheStallsRepeatsUpToIt) {
    const pid_t tone = s_sound->Tone(440, 30);
    const std::string movie = out.File("end.avi");
    auto vistrel = Start(
        {"--record", movie, "--area", "0,0,160,120", "--seconds", "60", "--audio", "48000,16,2"});
    ASSERT_TRUE(vistrel->WaitForErr("vistrel: recording", 20000)) << vistrel->Err();
    SleepMs(2000);
    vistrel->Signal(SIGSTOP);
    SleepMs(1500);
    vistrel->Signal(SIGINT);
    SleepMs(1500);
    vistrel->Signal(SIGCONT);
    const int status = vistrel->Wait(30000);
    SoundServer::Stop(tone);
    ASSERT_TRUE(status == 0 || status == kExitSoundIncomplete) << status << vistrel->Err();

    const vfwtest::ProbeResult probe = vfwtest::Probe(movie);
    ASSERT_TRUE(probe.ok) << probe.error;
    const vfwtest::Fields video = probe.Stream("video");
    const double frames = std::stod(video.at("nb_frames"));
    EXPECT_GE(frames, 5.0 * kTicksPerSecond - 2) << "a tick for each period until the stop";
    ExpectRepeats(movie, 3000 * kTicksPerSecond / 1000, 2.0);
    EXPECT_EQ(vfwtest::GstIndex(movie, 0).size(), std::size_t(frames)) << "every tick indexed";
}
