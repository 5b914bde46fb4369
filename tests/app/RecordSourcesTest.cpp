// `vistrel --record --audio --audio-source` through the real binary, on a
// private sound server whose desktop (its default output) plays 1 kHz while
// a microphone (a virtual source) hears 440 Hz: each source records its own
// tone, the mix holds both without clipping for the whole picture, and a
// microphone that vanishes on the way leaves the desktop's sound.
#include "app/ExitStatus.h"
#include "tests/app/BinaryTest.h"
#include "tests/support/ProgramBinary.h"
#include "tests/vfw/MovieOracle.h"
#include "tests/wavein/SoundAnalysis.h"
#include "tests/wavein/SoundServer.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

using namespace testsupport;
using vistrel::test::SoundOnServer;
using vistrel::test::SoundServer;
using vistrel::test::ToneLevel;

namespace {

[[maybe_unused]] const bool kSound = SoundOnServer::Register();

constexpr int kRate = 48000;
// Loud enough that the two together would clip without a limiter.
constexpr double kLoud = 0.7 * 32767;
constexpr double kPresent = 4000, kAbsent = 400;

struct Movie : vfwtest::RecordedMovie { // stereo
    double Seconds() const { return double(samples.size()) / 2 / kRate; }
    // The tone's level over a second from `at` seconds.
    double Level(double hz, double at) const {
        return ToneLevel(samples, 2, hz, kRate, std::size_t(at * kRate), kRate);
    }
    // Runs of three samples or more at full scale: the flat tops of clipping.
    int FlatTops() const {
        int tops = 0, run = 0;
        for (std::size_t i = 0; i < samples.size(); i += 2) {
            run = samples[i] >= 32767 || samples[i] <= -32768 ? run + 1 : 0;
            tops += run == 3;
        }
        return tops;
    }
};

Movie Read(const std::string& path) {
    return Movie{vfwtest::ReadRecordedMovie(path)};
}

class RecordSources : public BinaryTest {
protected:
    void SetUp() override {
        BinaryTest::SetUp();
        sound = SoundOnServer::Server();
        ASSERT_TRUE(sound && sound->Running());
        ASSERT_TRUE(sound->PlugMicrophone());
        players = {sound->Play(vistrel::test::Sine(1000, 30, kLoud)),
                   sound->Play(vistrel::test::Sine(440, 30, kLoud), 50, SoundServer::kMicrophone)};
    }
    void TearDown() override {
        for (pid_t p : players)
            SoundServer::Stop(p);
        BinaryTest::TearDown();
    }

    std::unique_ptr<ChildProcess> Record(const std::string& name, const std::string& source,
                                         int seconds, std::map<std::string, std::string> env = {}) {
        return Start({"--record", out.File(name), "--area", "0,0,160,120", "--seconds",
                      std::to_string(seconds), "--audio", "48000,16,2", "--codec", "mjpeg",
                      "--audio-source", source},
                     std::move(env));
    }

    SoundServer* sound = nullptr;
    std::vector<pid_t> players;
};

std::string SourcesListed(std::map<std::string, std::string> env = {}) {
    return RunToEnd({.args = {"--list-audio-sources"}, .env = std::move(env)}).out;
}

} // namespace

TEST_F(RecordSources, TheDesktopIsListedOnlyWhereASoundServerRuns) {
    const std::string listed = SourcesListed();
    EXPECT_EQ(listed.rfind("Default device\n", 0), 0u) << listed;
    EXPECT_NE(listed.find("\nDesktop sound\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("\nMicrophone and desktop sound\n"), std::string::npos) << listed;

    const std::string alone = SourcesListed({{"PULSE_SERVER", "unix:" + temp.File("none")}});
    EXPECT_EQ(alone.rfind("Default device\n", 0), 0u) << alone;
    EXPECT_EQ(alone.find("Desktop"), std::string::npos) << alone;

    auto unknown = Record("unknown.avi", "Radio", 1);
    EXPECT_EQ(unknown->Wait(20000), 2);
    EXPECT_NE(unknown->Err().find("there is no sound source named \"Radio\"; the sources are "
                                  "\"Default device\", "),
              std::string::npos)
        << unknown->Err();
}

namespace {

struct Source {
    const char* name;
    bool microphone, desktop; // 440 Hz, 1 kHz
};

void PrintTo(const Source& s, std::ostream* os) {
    *os << s.name;
}

class EachSource : public RecordSources, public ::testing::WithParamInterface<Source> {};

} // namespace

TEST_P(EachSource, RecordsItsOwnTonesForTheWholePictureWithoutClipping) {
    auto vistrel = Record("source.avi", GetParam().name, 4);
    ASSERT_EQ(vistrel->Wait(30000), 0) << vistrel->Err();
    const Movie m = Read(out.File("source.avi"));
    EXPECT_NEAR(m.picture, 4.0, 0.2);
    EXPECT_NEAR(m.Seconds(), m.picture, 1.0 / 15) << "the sound lasts as long as the picture";
    // The server's sources take up to half a second to deliver after a start.
    for (double at : {1.0, 2.8}) {
        const double mic = m.Level(440, at), desktop = m.Level(1000, at);
        EXPECT_TRUE(GetParam().microphone ? mic > kPresent : mic < kAbsent)
            << "440 Hz at " << at << " s: " << mic;
        EXPECT_TRUE(GetParam().desktop ? desktop > kPresent : desktop < kAbsent)
            << "1 kHz at " << at << " s: " << desktop;
    }
    EXPECT_EQ(m.FlatTops(), 0) << "clipped";
    EXPECT_LT(vistrel::test::LongestSilence(m.samples, 2), std::size_t(kRate * 3 / 10))
        << "no gap in the sound but the server's start";
}

INSTANTIATE_TEST_SUITE_P(Sources, EachSource,
                         ::testing::Values(Source{"Default device", true, false},
                                           Source{"desktop sound", false, true},
                                           Source{"Microphone and desktop sound", true, true}),
                         [](const auto& test) {
                             std::string name = test.param.name;
                             name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                             return name;
                         });

// The microphone (here on a sound server of its own, as a USB microphone
// is a device of its own) vanishes two seconds into five: the desktop's
// sound goes on alone in the mix, for the whole picture, and it is said.
TEST_F(RecordSources, AMicrophoneThatVanishesLeavesTheDesktopInTheMixAndIsSaid) {
    const std::string desktopServer = std::getenv("PULSE_SERVER");
    auto microphone = std::make_unique<SoundServer>();
    setenv("PULSE_SERVER", desktopServer.c_str(), 1);
    ASSERT_TRUE(microphone->Running());
    microphone->Tone(440, 30);
    TempDir home;
    std::ofstream(home.File(".asoundrc"))
        << "pcm.vanishing { type pulse server \"unix:" << microphone->Socket() << "\" }\n";

    auto vistrel = Record("vanished.avi", "Microphone and desktop sound", 5,
                          {{"HOME", home.Path()}, {"VISTREL_AUDIO_DEVICE", "vanishing"}});
    ASSERT_TRUE(vistrel->WaitForErr("vistrel: recording", 20000)) << vistrel->Err();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    microphone.reset();
    setenv("PULSE_SERVER", desktopServer.c_str(), 1);
    EXPECT_EQ(vistrel->Wait(30000), kExitSoundIncomplete) << vistrel->Err();
    EXPECT_NE(vistrel->Err().find("the sound source \"Microphone and desktop sound\" ran into "
                                  "trouble: the microphone stopped delivering sound; the mix goes "
                                  "on with the desktop sound alone"),
              std::string::npos)
        << vistrel->Err();
    const Movie m = Read(out.File("vanished.avi"));
    EXPECT_NEAR(m.picture, 5.0, 0.2);
    EXPECT_NEAR(m.Seconds(), m.picture, 1.0 / 15);
    EXPECT_GT(m.Level(440, 0.9), kPresent) << "both before";
    EXPECT_GT(m.Level(1000, 0.9), kPresent);
    EXPECT_LT(m.Level(440, 3.8), kAbsent) << "the desktop alone after";
    EXPECT_GT(m.Level(1000, 3.8), kPresent);
}
