// `vistrel --record --audio` when the sound goes wrong, through the real
// binary: a stop while paused, a sound server killed on the way, a device
// that runs faster than real time, one that never answers and one that is
// not there. Picture and sound always last the time recorded; a recording
// without all of its sound says so and ends with status 5.
#include "app/ExitStatus.h"
#include "tests/app/BinaryTest.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/Wait.h"
#include "tests/vfw/MovieOracle.h"
#include "tests/wavein/SoundAnalysis.h"
#include "tests/wavein/SoundServer.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace testsupport;
namespace fs = std::filesystem;
using vistrel::test::SoundOnServer;
using vistrel::test::SoundServer;

namespace {
[[maybe_unused]] const bool kSound = SoundOnServer::Register();
} // namespace

namespace {

constexpr int kStereoBytes = 48000 * 4;

// The picture's and the sound's lengths in seconds, as ffmpeg reads them.
struct Lengths : vfwtest::RecordedMovie {
    double sound = -1;
};

Lengths Measure(const std::string& movie) {
    Lengths l{vfwtest::ReadRecordedMovie(movie)};
    l.sound = double(l.samples.size() * 2) / kStereoBytes;
    return l;
}

// The moment the sound's trouble is said to have begun ("... incomplete: at
// 2.1 s ..."), and how often such trouble is said; -1 when it is not.
constexpr const char* kIncomplete = "The sound of this recording is incomplete: at ";

double SaidAt(const std::string& err) {
    const auto at = err.find(kIncomplete);
    return at == std::string::npos ? -1 : std::stod(err.substr(at + std::strlen(kIncomplete)));
}

int TimesSaid(const std::string& err) {
    int times = 0;
    for (auto at = err.find(kIncomplete); at != std::string::npos;
         at = err.find(kIncomplete, at + 1))
        ++times;
    return times;
}

// User and system time of a running process, from /proc.
double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14)
            ticks += std::stod(field); // utime, stime
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// Its peak resident memory so far.
double PeakMegabytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024;
    return -1;
}

// A sound server that takes connections and never says a word.
class SilentServer {
public:
    explicit SilentServer(const std::string& path) : m_path(path) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        m_ok = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               ::listen(m_fd, 16) == 0;
    }
    ~SilentServer() {
        ::close(m_fd);
        ::unlink(m_path.c_str());
    }
    bool Ok() const { return m_ok; }

private:
    std::string m_path;
    int m_fd = -1;
    bool m_ok = false;
};

class RecordSound : public BinaryTest {
protected:
    void SetUp() override {
        BinaryTest::SetUp();
        s_sound = SoundOnServer::Server();
        ASSERT_TRUE(s_sound && s_sound->Running());
        screen->Fill(0, 0, 640, 480, 0xFFFFFF);
    }
    std::vector<std::string> Recording(const std::string& name, int seconds) {
        return {"--record",    out.File(name), "--area",
                "0,0,160,120", "--seconds",    std::to_string(seconds),
                "--audio",     "48000,16,2",   "--codec",
                "mjpeg"};
    }

    static inline SoundServer* s_sound = nullptr;
};

} // namespace

// A pause still running at the stop is not recording time: one second
// recorded, then paused, then stopped, is a movie of one second.
TEST_F(RecordSound, AStopWhilePausedEndsAtThePause) {
    s_sound->Tone(440, 10);
    auto vistrel = Start(Recording("paused.avi", 30));
    ASSERT_TRUE(vistrel->WaitForErr("vistrel: recording", 20000)) << vistrel->Err();
    SleepMs(1000);
    vistrel->Signal(SIGUSR1);
    SleepMs(2000);
    vistrel->Signal(SIGINT);
    ASSERT_EQ(vistrel->Wait(20000), 0) << vistrel->Err();
    const Lengths l = Measure(out.File("paused.avi"));
    // The pause takes effect when its signal and tick come, later on a
    // loaded machine (1.15 s seen); the two seconds paused would make 3.
    EXPECT_GT(l.picture, 0.85);
    EXPECT_LT(l.picture, 1.5) << "not stretched over the pause";
    EXPECT_NEAR(l.sound, l.picture, 1.0 / 15);
}

// The sound server goes two seconds into five: silence from there, as long
// as the picture, said once with when and why, status 5.
TEST_F(RecordSound, ALostServerLeavesSilenceInItsTimeAndSaysSo) {
    s_sound->Tone(440, 20);
    auto vistrel = Start(Recording("lost.avi", 5));
    ASSERT_TRUE(vistrel->WaitForErr("vistrel: recording", 20000)) << vistrel->Err();
    SleepMs(2000);
    SoundOnServer::Restart(); // for the tests after this one
    s_sound = SoundOnServer::Server();
    EXPECT_EQ(vistrel->Wait(20000), kExitSoundIncomplete) << vistrel->Err();
    EXPECT_NE(vistrel->Err().find("The sound of this recording is incomplete: at "),
              std::string::npos)
        << vistrel->Err();
    EXPECT_NE(vistrel->Err().find("it stopped delivering sound"), std::string::npos);
    const Lengths l = Measure(out.File("lost.avi"));
    EXPECT_NEAR(l.picture, 5.0, 0.2);
    EXPECT_NEAR(l.sound, l.picture, 1.0 / 15) << "picture and sound end together";
    EXPECT_GE(double(vistrel::test::LongestSilence(l.samples, 2)) / 48000, 2.5);
}

// The first recording from a sound server that has just started, whose
// first capture delivers about a second late: that wait is over before the
// first frame, so a tone playing since before the start is in the sound
// from its first frame on, and picture and sound last the time recorded.
TEST_F(RecordSound, AColdServerLosesNoSoundAtTheStart) {
    const std::string shared = std::getenv("PULSE_SERVER");
    auto cold = std::make_unique<SoundServer>(false);
    const std::string server = std::getenv("PULSE_SERVER");
    setenv("PULSE_SERVER", shared.c_str(), 1);
    ASSERT_TRUE(cold->Running());
    const pid_t tone = cold->Tone(440, 30);
    ASSERT_TRUE(cold->WaitForStream("playback", "running", tone, std::chrono::seconds(5)));
    auto vistrel = Start(Recording("cold.avi", 3), {{"PULSE_SERVER", server}});
    EXPECT_EQ(vistrel->Wait(30000), 0) << vistrel->Err();
    cold.reset();
    setenv("PULSE_SERVER", shared.c_str(), 1);
    EXPECT_EQ(TimesSaid(vistrel->Err()), 0) << vistrel->Err();
    const Lengths l = Measure(out.File("cold.avi"));
    EXPECT_NEAR(l.picture, 3.0, 0.2);
    EXPECT_NEAR(l.sound, l.picture, 1.0 / 15);
    EXPECT_LT(double(vistrel::test::LeadingSilence(l.samples, 2)) / 48000, 0.03)
        << "the tone from the first frame on";
    EXPECT_GT(vistrel::test::ToneLevel(l.samples, 2, 440, 48000, 0, 24000), 4000);
}

// The sound server goes while the recording is paused: the resume goes on
// with the picture and keeps the sound's time in silence, as a loss while
// recording does, said once with when and why, status 5.
TEST_F(RecordSound, AServerLostWhilePausedLeavesSilenceAfterTheResume) {
    s_sound->Tone(440, 20);
    auto vistrel = Start(Recording("lost-paused.avi", 4));
    ASSERT_TRUE(vistrel->WaitForErr("vistrel: recording", 20000)) << vistrel->Err();
    SleepMs(2000);
    vistrel->Signal(SIGUSR1);
    ASSERT_TRUE(s_sound->WaitForStream("capture", "corked", 0, std::chrono::seconds(5)))
        << "paused";
    SoundOnServer::Restart(); // the recording's server is gone; a new one for the tests after
    s_sound = SoundOnServer::Server();
    vistrel->Signal(SIGUSR1);
    EXPECT_EQ(vistrel->Wait(20000), kExitSoundIncomplete) << vistrel->Err();
    const std::string err = vistrel->Err();
    EXPECT_NEAR(SaidAt(err), 2.0, 0.4) << err;
    EXPECT_EQ(TimesSaid(err), 1) << err;
    EXPECT_NE(err.find("it could not start again after a pause"), std::string::npos) << err;
    const Lengths l = Measure(out.File("lost-paused.avi"));
    EXPECT_NEAR(l.picture, 4.0, 0.2) << "the picture after the resume is kept at its pace";
    EXPECT_NEAR(l.sound, l.picture, 1.0 / 15);
    EXPECT_GT(vistrel::test::ToneLevel(l.samples, 2, 440, 48000, 24000, 48000), 4000)
        << "the tone before the pause";
    EXPECT_GE(double(vistrel::test::LongestSilence(l.samples, 2)) / 48000, 1.6)
        << "silence after the resume";
}

// The temporary folder fills up while sound is written, from its first
// second on or later: the sound that could not be written is said (when,
// the file and why) besides any stop, the sound in the movie ends where it
// is said to (a movie without any is the picture alone, with no empty
// sound track), and the picture keeps its pace.
TEST_F(RecordSound, SoundThatCannotBeWrittenIsSaid) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    s_sound->Tone(440, 30);
    for (const std::size_t kilobytes : {150, 300}) {
        SCOPED_TRACE(std::to_string(kilobytes) + " KB");
        TempDir mounts;
        SmallDisk disk(mounts.File("tmp"), kilobytes << 10);
        ASSERT_TRUE(disk.Ready());
        auto vistrel = Start(Recording("full.avi", 4), {{"TMPDIR", disk.Path()}});
        const int status = vistrel->Wait(20000);
        const std::string err = vistrel->Err();
        // The small frames may still find room after the sound found none.
        const bool cutShort = err.find("The recording stops here.") != std::string::npos;
        EXPECT_EQ(status, cutShort ? kExitCutShort : kExitSoundIncomplete) << err;
        EXPECT_EQ(TimesSaid(err), 1) << err;
        EXPECT_NE(err.find(" s its sound could not be written to " + disk.Path() + "/.tempavi"),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find(": No space left on device. The movie has no sound where it could "
                           "not be written."),
                  std::string::npos)
            << err;
        const Lengths l = Measure(out.File("full.avi"));
        ASSERT_GT(l.frames, 0);
        EXPECT_NEAR(l.frames / l.picture, 15, 1) << "the picture at its pace";
        // The tone up to the moment said, none of it after (a gap that a later
        // write fills is silent).
        ASSERT_GE(SaidAt(err), 0) << err;
        const auto said = std::size_t(SaidAt(err) * 48000), total = l.samples.size() / 2;
        EXPECT_LE(said, total) << "the sound is said to end after what the movie holds";
        using vistrel::test::ToneLevel;
        if (said >= 24000) {
            EXPECT_GT(ToneLevel(l.samples, 2, 440, 48000, said - 24000, 24000), 4000);
        }
        if (total > said + 4800) {
            EXPECT_LT(ToneLevel(l.samples, 2, 440, 48000, said + 2400, total - said - 2400), 400);
        }
        EXPECT_LT(l.sound, l.picture - 1);
        const vfwtest::ProbeResult probe = vfwtest::Probe(out.File("full.avi"));
        EXPECT_EQ(probe.Stream("audio").empty(), l.sound == 0) << "no empty sound track";
    }
}

// The program frozen for most of a second (a busy machine, a debugger), or
// the display not answering its grab as long: the ticks missed are repeats
// of the picture before, so the picture keeps its 15 frames a second and
// the sound's time (longer stalls: RecordStallTest).
TEST_F(RecordSound, TicksMissedWhileFrozenAreMadeUp) {
    s_sound->Tone(440, 10);
    for (const bool display : {false, true}) {
        SCOPED_TRACE(display ? "the display held up" : "the program frozen");
        const std::string movie = display ? "held.avi" : "frozen.avi";
        auto vistrel = Start(Recording(movie, 4));
        ASSERT_TRUE(vistrel->WaitForErr("vistrel: recording", 20000)) << vistrel->Err();
        SleepMs(1500);
        const pid_t frozen = display ? DisplayServerPid() : vistrel->Pid();
        kill(frozen, SIGSTOP);
        SleepMs(700);
        kill(frozen, SIGCONT);
        ASSERT_EQ(vistrel->Wait(20000), 0) << vistrel->Err();
        const Lengths l = Measure(out.File(movie));
        EXPECT_NEAR(l.picture, 4.0, 0.2);
        EXPECT_NEAR(l.sound, l.picture, 1.0 / 15);
        EXPECT_NEAR(l.frames / l.picture, 15, 0.5)
            << l.frames << " frames, none of the frozen lost";
    }
}

// ALSA's null device gives sound as fast as it is read: held to real time,
// with bounded memory and work, and an interrupt still stops it.
TEST_F(RecordSound, ADeviceFasterThanRealTimeIsHeldToTheClock) {
    auto vistrel = Start(Recording("fast.avi", 30), {{"VISTREL_AUDIO_DEVICE", "null"}});
    ASSERT_TRUE(vistrel->WaitForErr("vistrel: recording", 20000)) << vistrel->Err();
    const auto start = std::chrono::steady_clock::now();
    const double cpuAtStart = CpuSeconds(vistrel->Pid());
    SleepMs(3000);
    const double cpu = CpuSeconds(vistrel->Pid()) - cpuAtStart;
    const double peakMb = PeakMegabytes(vistrel->Pid());
    vistrel->Signal(SIGINT);
    const double recorded =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(vistrel->Wait(10000), kExitSoundIncomplete) << "stopped at once: " << vistrel->Err();
    EXPECT_NE(vistrel->Err().find("\"null\" ran into trouble: it delivers sound faster than real "
                                  "time"),
              std::string::npos)
        << vistrel->Err();
    EXPECT_LT(peakMb, 200) << "memory stays bounded";
    // A reader that spins takes a whole processor while it is given one;
    // the recording itself takes about a hundredth of one. Not a timing:
    // CPU time is work done, which a loaded machine does not add to (it
    // gives a spinner less, so that a busy loop may go unseen there, but a
    // reader that waits never fails), and a sanitizer's tenfold of that
    // hundredth stays far below half.
    EXPECT_LT(cpu, 1.5) << "no spinning";
    const Lengths l = Measure(out.File("fast.avi"));
    EXPECT_NEAR(l.picture, recorded, 0.3);
    EXPECT_NEAR(l.sound, l.picture, 0.35);
}

namespace {

// A sound device that cannot record: the picture is recorded alone, the
// device and the reason said once, status 5, and one that does not answer
// is given up after five seconds however many of its names are asked.
struct NoDevice {
    const char* name;
    const char* device; // VISTREL_AUDIO_DEVICE
    enum { Absent, Silent, Frozen } server;
    // A server that never answers is PULSE_SERVER; the tests' server is
    // stopped as a process the system holds up is.
    const char* said; // after "Could not open audio device for recording: "
};

void PrintTo(const NoDevice& d, std::ostream* os) {
    *os << d.name;
}

class Unrecordable : public RecordSound, public ::testing::WithParamInterface<NoDevice> {};

} // namespace

TEST_P(Unrecordable, RecordsThePictureAloneAndSaysSoOnce) {
    TempDir sockets;
    SilentServer silent(sockets.File("native"));
    ASSERT_TRUE(silent.Ok());
    std::map<std::string, std::string> env{{"VISTREL_AUDIO_DEVICE", GetParam().device}};
    if (GetParam().server == NoDevice::Silent)
        env["PULSE_SERVER"] = "unix:" + sockets.File("native");
    if (GetParam().server == NoDevice::Frozen)
        s_sound->Suspend();
    const auto start = std::chrono::steady_clock::now();
    auto vistrel = Start(Recording("alone.avi", 2), env);
    const bool started = vistrel->WaitForErr("vistrel: recording", 30000);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int status = vistrel->Wait(30000);
    if (GetParam().server == NoDevice::Frozen)
        s_sound->Continue();
    EXPECT_TRUE(started) << vistrel->Err();
    EXPECT_LT(took, 8) << "a device that does not answer is given up after five seconds";
    EXPECT_EQ(status, kExitSoundIncomplete) << vistrel->Err();
    const std::string err = vistrel->Err();
    const std::string said = "vistrel: Could not open audio device for recording";
    ASSERT_NE(err.find(said + ": " + GetParam().said), std::string::npos) << err;
    EXPECT_EQ(err.find(said, err.find(said) + 1), std::string::npos) << "said once: " << err;
    EXPECT_EQ(err.find("user has not selected audio format"), std::string::npos) << err;
    const vfwtest::ProbeResult probe = vfwtest::Probe(out.File("alone.avi"));
    ASSERT_TRUE(probe.ok) << probe.error;
    EXPECT_TRUE(probe.Stream("audio").empty()) << "the picture alone";
    EXPECT_NEAR(std::stod(probe.Stream("video").at("duration")), 2.0, 0.2);
}

INSTANTIATE_TEST_SUITE_P(EachWay, Unrecordable,
                         ::testing::Values(NoDevice{"AbsentCard", "hw:77", NoDevice::Absent,
                                                    "snd_pcm_open on \"hw:77\": "},
                                           NoDevice{"ServerThatNeverAnswers", "pulse",
                                                    NoDevice::Silent,
                                                    "\"pulse\" did not answer within 5 seconds"},
                                           NoDevice{"FrozenServer", "default", NoDevice::Frozen,
                                                    "\"default\" did not answer within 5 seconds"}),
                         [](const auto& test) { return std::string(test.param.name); });
