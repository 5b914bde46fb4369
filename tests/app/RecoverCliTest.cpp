// `vistrel --recover`: a recording killed outright (kill -9, as a crash or a
// power cut leaves it) is saved later from its temporary movie, picture and
// sound, frame for frame, both ending together; a recording that is still
// running is left alone; a leftover that cannot be read or saved is said
// and kept; what a kill during a save leaves is cleared.
#include "tests/app/BinaryTest.h"
#include "tests/app/LeftoverTest.h"
#include "tests/support/ProgramBinary.h"
#include "tests/vfw/MovieOracle.h"
#include "tests/vfw/MovieRecorder.h"
#include "tests/wavein/SoundServer.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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
    // A chunk each tick: a picture, or a repeat where the area was still.
    const double frames = Number(video, "nb_frames");
    const double pictures = Number(video, "nb_read_packets");
    EXPECT_EQ(vfwtest::GstIndex(movie, 0).size(), std::size_t(frames));
    EXPECT_GE(frames, (kKilledAfterSeconds - 1) * 14) << "at least N - 1 seconds of picture";
    EXPECT_GE(Number(probe.format, "duration"), kKilledAfterSeconds - 1);
    EXPECT_LE(Number(probe.format, "duration"), kKilledAfterSeconds + 0.5);
    EXPECT_EQ(vfwtest::IndexKeyFrames(movie), vfwtest::DecodedKeyFrames(movie));
    const vfwtest::DemuxResult gst = vfwtest::GstDemux(movie, "video_0", 0);
    EXPECT_TRUE(gst.ok) << gst.error;
    EXPECT_EQ(gst.buffers, int(pictures)) << "a buffer each picture";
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

namespace {

// The picture's and the sound's lengths as ffmpeg reads them.
struct Lengths {
    double picture = -1, sound = -1, rate = 0;
};

Lengths LengthsOf(const std::string& movie) {
    const vfwtest::RecordedMovie read = vfwtest::ReadRecordedMovie(movie);
    const vfwtest::ProbeResult probe = vfwtest::Probe(movie);
    Lengths l;
    l.picture = read.picture;
    l.sound = double(read.samples.size()) / (48000 * 2);
    const std::string rate = probe.Stream("video").count("r_frame_rate")
                                 ? probe.Stream("video").at("r_frame_rate")
                                 : "0/1";
    l.rate = std::stod(rate.substr(0, rate.find('/'))) / std::stod(rate.substr(rate.find('/') + 1));
    return l;
}

} // namespace

// Killed between two hand-overs of sound: the last part of the sound was
// still in the device and is lost, but the picture of that time is there.
// The sound's clock paces the picture where both are there, and silence
// stands in for the rest, so both end together.
TEST_F(LeftoverTest, ARecordingCutOffBetweenSoundBuffersEndsWithItsPicture) {
    ASSERT_FALSE(KilledRecording(2500, true).empty());
    auto recover = Start({"--recover", out.Path()});
    ASSERT_EQ(recover->Wait(30000), 0) << recover->Err();
    const std::string movie = FirstLine(recover->Out());
    const Lengths l = LengthsOf(movie);
    EXPECT_GE(l.picture, 2.0);
    EXPECT_NEAR(l.sound, l.picture, 1.0 / 15) << "picture and sound end together";
    EXPECT_GT(l.rate, 14.0) << "at the pace it was recorded";
    EXPECT_LT(l.rate, 15.6) << "at the pace it was recorded";
    EXPECT_TRUE(vfwtest::GstDemux(movie, "audio_0", 1).ok);
}

namespace {

constexpr uid_t kSomeoneElse = 65534;

// A sanitized program (built with the tests) checks types through a pipe,
// which a process out of file descriptors cannot open.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

// How --recover is run: a wrapper before the program, the folder it saves into.
struct Situation {
    std::vector<std::string> wrapper;
    std::string into;
    std::vector<std::string> leftovers;
};

struct Trouble {
    const char* name;
    void (*make)(const TempDir& temp, const TempDir& out, Situation& s);
    const char* said;
};

void PrintTo(const Trouble& t, std::ostream* os) {
    *os << t.name;
}

const Trouble kTroubles[] = {
    {"UnreadableByItsMode",
     [](const TempDir& temp, const TempDir& out, Situation& s) {
         s.leftovers = {LeftoverTest::WrittenLeftover(temp.Path(), ".tempaviNOREAD.avi", 10)};
         ASSERT_EQ(chmod(s.leftovers[0].c_str(), 0), 0);
         if (geteuid() != 0)
             return;
         // Root reads any file: the one whose file it is runs it.
         for (const std::string& path : {temp.Path(), out.Path(), s.leftovers[0]})
             ASSERT_EQ(chown(path.c_str(), kSomeoneElse, kSomeoneElse), 0);
         s.wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
     },
     "it cannot be read (Permission denied); it stays where it is"},
    {"MoreLeftoversThanOpenFiles",
     [](const TempDir& temp, const TempDir&, Situation& s) {
         if (kSanitized)
             GTEST_SKIP() << "the sanitizers need file descriptors of their own";
         for (int i = 0; i < 40; ++i) {
             char name[32];
             std::snprintf(name, sizeof name, ".tempaviMANY%02d.avi", i);
             s.leftovers.push_back(LeftoverTest::WrittenLeftover(temp.Path(), name, 3));
         }
         s.wrapper = {"prlimit", "--nofile=24:24"};
     },
     "(Too many open files)"},
    {"NamesInTheFolderTooLong",
     [](const TempDir& temp, const TempDir& out, Situation& s) {
         s.leftovers = {LeftoverTest::WrittenLeftover(temp.Path(), ".tempaviDEEP00.avi", 10)};
         // "recovered.avi" fits in a path there, "vistrel-<date>-<time>.avi" does not.
         s.into = out.Path();
         while (s.into.size() < 4070)
             s.into += "/" + std::string(std::min<std::size_t>(200, 4069 - s.into.size()), 'd');
         fs::create_directories(s.into);
     },
     "File name too long; it stays where it is"},
};

class RecoverTrouble : public LeftoverTest, public ::testing::WithParamInterface<Trouble> {};

} // namespace

// Whatever stands in the way, nothing is lost: each leftover is saved or
// stays where it is, and each one kept is said with its reason.
TEST_P(RecoverTrouble, LosesNothingAndSaysWhatItKept) {
    Situation s;
    s.into = out.Path();
    GetParam().make(temp, out, s);
    if (HasFatalFailure() || IsSkipped())
        return;
    std::vector<std::string> program = s.wrapper;
    program.push_back(ProgramBinary());
    auto recover = testsupport::Start(
        {.args = {"--recover", s.into}, .env = {{"TMPDIR", temp.Path()}}, .program = program});
    EXPECT_EQ(recover->Wait(30000), 1) << recover->Err();
    EXPECT_NE(recover->Err().find(GetParam().said), std::string::npos) << recover->Err();
    EXPECT_EQ(recover->Err().find("removed"), std::string::npos) << recover->Err();
    EXPECT_EQ(recover->Err().find("no unsaved recording was found"), std::string::npos);
    std::size_t saved = 0, kept = 0;
    std::istringstream printed(recover->Out());
    for (std::string movie; std::getline(printed, movie); ++saved)
        EXPECT_TRUE(vfwtest::HasVideo(movie, "rawvideo", 160, 120)) << movie;
    for (const std::string& leftover : s.leftovers)
        if (fs::exists(leftover)) {
            ++kept;
            EXPECT_NE(recover->Err().find("could not save " + leftover), std::string::npos)
                << leftover;
        }
    EXPECT_GT(kept, 0u);
    EXPECT_EQ(saved + kept, s.leftovers.size()) << recover->Err();
}

INSTANTIATE_TEST_SUITE_P(EachKind, RecoverTrouble, ::testing::ValuesIn(kTroubles),
                         [](const auto& test) { return std::string(test.param.name); });

namespace {

int g_signal = 0;

// Half-way through the copy: the part is there.
BOOL StopHere(int percent) {
    if (percent > 0)
        raise(g_signal);
    return 0;
}

// A save of a movie as `target` whose process `signal` stops as the save
// begins; the process, and the part it was writing.
pid_t CutOffSave(const std::string& temp, const std::string& target, int signal,
                 std::string& part) {
    const pid_t child = fork();
    if (child == 0) {
        setenv("TMPDIR", temp.c_str(), 1);
        g_signal = signal;
        vfwtest::MovieRecorder movie(target + ".source", vfwtest::MovieOptions{});
        for (int i = 0; i < 10; ++i)
            movie.WriteFrame();
        AVISave(target.c_str(), nullptr, StopHere, 1, movie.Video(), nullptr);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, WUNTRACED);
    const std::string prefix =
        fs::path(target).filename().string() + ".part" + std::to_string(child) + "-";
    for (const auto& entry : fs::directory_iterator(fs::path(target).parent_path()))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            part = entry.path().string();
    EXPECT_FALSE(part.empty()) << "the save left its part";
    return child;
}

struct Debris {
    const char* name;
    // Makes it; what --recover must remove and what it must leave.
    void (*make)(const TempDir& temp, const TempDir& out, std::vector<std::string>& removed,
                 std::vector<std::string>& kept, std::vector<pid_t>& stopped);
    bool needsRoot;
};

void PrintTo(const Debris& d, std::ostream* os) {
    *os << d.name;
}

const Debris kDebris[] = {
    {"PartOfASaveKilled",
     [](const TempDir& temp, const TempDir& out, auto& removed, auto&, auto&) {
         std::string part;
         CutOffSave(temp.Path(), out.File("saved.avi"), SIGKILL, part);
         removed.push_back(part);
     },
     false},
    {"PartOfASaveStillRunning",
     [](const TempDir& temp, const TempDir& out, auto&, auto& kept, auto& stopped) {
         std::string part;
         stopped.push_back(CutOffSave(temp.Path(), out.File("saved.avi"), SIGSTOP, part));
         kept.push_back(part);
     },
     false},
    {"PartOfAnotherUser",
     [](const TempDir& temp, const TempDir& out, auto&, auto& kept, auto&) {
         std::string part;
         CutOffSave(temp.Path(), out.File("saved.avi"), SIGKILL, part);
         ASSERT_EQ(chown(part.c_str(), kSomeoneElse, kSomeoneElse), 0);
         kept.push_back(part);
     },
     true},
    {"EmptyLeftover",
     [](const TempDir& temp, const TempDir&, auto& removed, auto&, auto&) {
         const std::string empty = temp.File(".tempaviEMPTY0.avi");
         std::ofstream{empty};
         fs::last_write_time(empty, fs::file_time_type::clock::now() - std::chrono::minutes(2));
         removed.push_back(empty);
     },
     false},
    {"EmptyLeftoverBeingCreated",
     [](const TempDir& temp, const TempDir&, auto&, auto& kept, auto&) {
         const std::string empty = temp.File(".tempaviEMPTY0.avi");
         std::ofstream{empty};
         kept.push_back(empty);
     },
     false},
};

class RecoverDebris : public LeftoverTest, public ::testing::WithParamInterface<Debris> {
protected:
    void TearDown() override {
        for (pid_t child : stopped) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        LeftoverTest::TearDown();
    }
    std::vector<pid_t> stopped;
};

} // namespace

// What a kill during a save (or a recording's first instant) leaves is
// removed once its process is gone: only the caller's own regular files.
TEST_P(RecoverDebris, IsRemovedOnceItsProcessIsGone) {
    if (GetParam().needsRoot && geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    std::vector<std::string> removed, kept;
    GetParam().make(temp, out, removed, kept, stopped);
    if (HasFatalFailure())
        return;
    auto recover = Start({"--recover", out.Path()});
    EXPECT_EQ(recover->Wait(30000), 0) << recover->Err();
    for (const std::string& path : removed) {
        EXPECT_FALSE(fs::exists(path)) << path;
        EXPECT_NE(recover->Err().find(path), std::string::npos) << recover->Err();
    }
    for (const std::string& path : kept)
        EXPECT_TRUE(fs::exists(path)) << path;
}

INSTANTIATE_TEST_SUITE_P(EachKind, RecoverDebris, ::testing::ValuesIn(kDebris),
                         [](const auto& test) { return std::string(test.param.name); });
