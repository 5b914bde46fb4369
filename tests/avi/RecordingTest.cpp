// Recordings with real sound: the generator with synthetic frames and its
// recorder on ALSA, a private sound server playing a known tone, the saved
// movie read back by ffprobe and ffmpeg.
#include "platform/kernel/Kernel.h"
#include "tests/avi/GeneratorFixture.h"
#include "tests/vfw/MovieOracle.h"
#include "tests/wavein/SoundAnalysis.h"
#include "tests/wavein/SoundServer.h"

#include <chrono>
#include <cstring>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The initializer runs during static initialization, before main and so before the first test;
// nothing reads the value, hence maybe_unused.
[[maybe_unused]] const bool kSound = vistrel::test::SoundOnServer::Register();

constexpr int kRate = 48000;

// A test calls Open, then Record and perhaps Pause, then StopAndSave, and reads the saved movie
// back. The helpers share the generator's m_dwRecordTime, which has two meanings: the tick the
// recording started at while it runs, and its length in milliseconds once stopped.
class RecordingTest : public avitest::GeneratorTest {
protected:
    // A failed ASSERT here makes gtest skip the test's body, so the tests use s_server without
    // checking it again.
    void SetUp() override {
        s_server = vistrel::test::SoundOnServer::Server();
        ASSERT_TRUE(s_server && s_server->Running());
    }

    // OpenEngine must return 0 even where the sound is expected to fail; only LastError tells the
    // outcomes apart, so callers pass the text they expect. The scripted answers are set before
    // the engine opens.
    void Open(const char* expected = "Ok") {
        m_generator.SetFrameRate(15);
        m_generator.SetFrameFormat(RECT{0, 0, 64, 48});
        m_generator.SetOutputFile("");
        m_shell.AnswerCompressor("dib");
        m_shell.AnswerAudioFormat(platform::AudioFormatOption{DWORD(kRate), 16, 2});
        ASSERT_EQ(m_generator.OpenEngine(AUDIO_ON), 0) << m_generator.LastError();
        ASSERT_STREQ(m_generator.LastError(), expected);
        m_start = GetTickCount();
        m_generator.m_dwRecordTime = m_start;
    }
    // Frames every 67 ms for `ms`, as the frame pump would.
    void Record(DWORD ms) {
        m_frame.resize(m_generator.FrameFormat()->biSizeImage);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // Each deadline is 67 ms after the one before, not after the write's end, so slow writes
        // don't add up to a drift; a late frame is followed at once by the next. Record(700)
        // writes at 0, 67 and so on to 670 ms: 11 frames.
        auto next = std::chrono::steady_clock::now();
        while (next < until) {
            // The grey level follows the generator's own frame count, so it runs on over a second
            // Record. The cast to BYTE wraps it: frame 31 gives 248, frame 32 gives 0.
            std::fill(m_frame.begin(), m_frame.end(), BYTE(m_generator.m_lFrame * 8));
            ASSERT_EQ(m_generator.WriteFrame(m_frame.data()), 0);
            next += 67ms;
            std::this_thread::sleep_until(next);
        }
    }
    void Pause(std::chrono::milliseconds ms) {
        const DWORD pauseTick = GetTickCount();
        waveInStop(m_generator.m_recorder.m_hWaveIn);
        std::this_thread::sleep_for(ms);
        waveInStart(m_generator.m_recorder.m_hWaveIn);
        // Moving the start forward by the pause keeps it out of the recording time. Started at
        // tick 1000 and paused from 2400 to 3900, the start becomes 2500, and a stop at 5300 gives
        // 2800 ms.
        m_generator.m_dwRecordTime += GetTickCount() - pauseTick;
    }
    // Stops and saves; the recording time in seconds.
    double StopAndSave(const std::string& path) {
        // From here the field holds a length, no longer a start tick, and it must do so before
        // CloseEngine saves. The unsigned subtraction stays right when the tick count wraps.
        m_generator.m_dwRecordTime = GetTickCount() - m_generator.m_dwRecordTime;
        const double seconds = m_generator.m_dwRecordTime / 1000.0;
        m_shell.AnswerSave(path);
        m_generator.CloseEngine(AUDIO_ON);
        return seconds;
    }
    static double Seconds(const vfwtest::Fields& video) { return std::stod(video.at("duration")); }
    // ffprobe gives no duration for PCM in AVI: the decoded samples do.
    static double SoundSeconds(const std::string& path) { return Sound(path).size() / 2.0 / kRate; }
    // Left and right samples alternate in the result, so one second is 96000 values, and callers
    // halve the size before they compare it with a time or with m_lAudioPos.
    static std::vector<std::int16_t> Sound(const std::string& path) {
        const std::vector<std::uint8_t> bytes = vfwtest::DecodeAudio(path);
        std::vector<std::int16_t> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    }

    // One server serves all the tests, while gtest builds a new fixture, and with it a new
    // generator, for each.
    static inline vistrel::test::SoundServer* s_server = nullptr;
    CAVIGenerator m_generator;
    DWORD m_start = 0;
};

TEST_F(RecordingTest, PictureAndSoundEndTogetherAndTheToneRunsOnAcrossSeconds) {
    // The tone starts before the recording and ends after the save, so a silence or break in the
    // movie comes from the recording, not from the source.
    const pid_t tone = s_server->Tone(1000, 15);
    Open();
    Record(3300);
    const double seconds = StopAndSave(Saved("tone.avi"));
    vistrel::test::SoundServer::Stop(tone);
    EXPECT_FALSE(m_generator.m_recorder.IsOpen());

    const auto probe = vfwtest::Probe(Saved("tone.avi"));
    ASSERT_TRUE(probe.ok) << probe.error;
    const double video = Seconds(probe.Stream("video"));
    const double audio = SoundSeconds(Saved("tone.avi"));
    EXPECT_NEAR(video, audio, 1.0 / 15) << "within one frame";
    const std::vector<std::int16_t> sound = Sound(Saved("tone.avi"));
    // m_lAudioPos counts a left and right pair as one. The match is exact: what the recorder
    // counted is what the file holds.
    EXPECT_EQ(LONG(sound.size() / 2), m_generator.m_lAudioPos);
    EXPECT_NEAR(sound.size() / 2.0 / kRate, seconds, 0.04) << "within two periods";
    EXPECT_NEAR(vistrel::test::ToneFrequency(sound, 2, kRate), 1000, 2);
    EXPECT_LE(vistrel::test::LargestBreak(sound, 2, 1000, kRate, kRate / 10), 40)
        << "no gap at the one-second boundaries";
    EXPECT_TRUE(TempMovies().empty());
}

TEST_F(RecordingTest, APauseIsNeitherInThePictureNorInTheSound) {
    const pid_t tone = s_server->Tone(1000, 15);
    Open();
    Record(1400);
    const LONG framesBefore = m_generator.m_lFrame;
    Pause(1500ms);
    Record(1400);
    const double seconds = StopAndSave(Saved("pause.avi"));
    vistrel::test::SoundServer::Stop(tone);

    // Two stretches of 1.4 s make 2.8; with the pause counted it would be about 4.3, far outside
    // the tolerance.
    EXPECT_NEAR(seconds, 2.8, 0.15);
    const auto probe = vfwtest::Probe(Saved("pause.avi"));
    ASSERT_TRUE(probe.ok) << probe.error;
    EXPECT_NEAR(Seconds(probe.Stream("video")), SoundSeconds(Saved("pause.avi")), 1.0 / 15);
    EXPECT_NEAR(SoundSeconds(Saved("pause.avi")), seconds, 0.06);
    EXPECT_EQ(std::stol(probe.Stream("video").at("nb_read_packets")), m_generator.m_lFrame);
    EXPECT_GT(m_generator.m_lFrame, framesBefore);
    const std::vector<std::int16_t> sound = Sound(Saved("pause.avi"));
    EXPECT_EQ(LONG(sound.size() / 2), m_generator.m_lAudioPos) << "positions continue, no gap";
}

TEST_F(RecordingTest, ADeviceThatStartsLateGivesLeadingSilenceNotAShift) {
    const pid_t tone = s_server->Tone(1000, 15);
    // Armed before Open, because Open is what starts the device.
    platform::fault::Arm("snd_pcm_start.late");
    Open();
    Record(2000);
    const double seconds = StopAndSave(Saved("late.avi"));
    vistrel::test::SoundServer::Stop(tone);

    const std::vector<std::int16_t> sound = Sound(Saved("late.avi"));
    // Length and silence are checked together: about 2 s in all with the first 0.5 s silent means
    // the tone sits at its true time. Sound merely shifted forward would come out half a second
    // short.
    EXPECT_NEAR(sound.size() / 2.0 / kRate, seconds, 0.06);
    EXPECT_NEAR(double(vistrel::test::LeadingSilence(sound, 2)) / kRate, 0.5, 0.06);
    const auto probe = vfwtest::Probe(Saved("late.avi"));
    ASSERT_TRUE(probe.ok) << probe.error;
    EXPECT_NEAR(Seconds(probe.Stream("video")), SoundSeconds(Saved("late.avi")), 1.0 / 15);
    // Half a second of sound missed at the start is said, once.
    EXPECT_EQ(m_shell.Messages(),
              std::vector<std::string>{
                  "The sound of this recording is incomplete: at 0.0 s the sound device "
                  "\"default\" ran into trouble: its sound came 0.5 s after it was started. "
                  "Silence takes the place of the sound it did not deliver."});
    EXPECT_TRUE(m_generator.m_bSoundIncomplete);
}

TEST_F(RecordingTest, ADeviceThatCannotOpenLeavesThePictureAlone) {
    // The variable is set only around Open. An ASSERT that fails inside Open returns from that
    // helper alone, so unsetenv still runs.
    setenv("VISTREL_AUDIO_DEVICE", "vistrel_no_such_device", 1);
    Open("Could not open audio device for recording");
    unsetenv("VISTREL_AUDIO_DEVICE");
    EXPECT_EQ(m_shell.Messages(),
              std::vector<std::string>{"Could not open audio device for recording: snd_pcm_open on "
                                       "\"vistrel_no_such_device\": No such file or directory."});
    EXPECT_EQ(m_generator.m_recorder.GetErrorText(),
              "Specified device identifier is out of range.");
    Record(700);
    StopAndSave(Saved("silent.avi"));
    const auto probe = vfwtest::Probe(Saved("silent.avi"));
    ASSERT_TRUE(probe.ok) << probe.error;
    // The one stream is the picture: no empty sound track is written.
    EXPECT_EQ(probe.streams.size(), 1u);
    EXPECT_EQ(m_shell.Messages().size(), 1u) << "said once";
}

TEST_F(RecordingTest, ADeviceThatCannotStartIsARecordingError) {
    platform::fault::Arm("waveInStart=6");
    Open("Recording error");
    // Disarmed before recording, so that the fault touches only the start made by Open.
    platform::fault::Disarm();
    EXPECT_EQ(m_generator.m_recorder.GetErrorText(), "No device driver is present. ");
    EXPECT_EQ(m_shell.Messages(), std::vector<std::string>{"Recording error"});
    // Unlike a device that cannot open, this one is open but not running, and the recorder holds
    // it until CloseEngine.
    EXPECT_TRUE(m_generator.m_recorder.IsOpen());
    Record(300);
    StopAndSave(Saved("unstarted.avi"));
    EXPECT_FALSE(m_generator.m_recorder.IsOpen());
    EXPECT_EQ(m_generator.m_lAudioPos, 0);
    EXPECT_TRUE(TempMovies().empty());
}

TEST_F(RecordingTest, AnOpenRecorderStaysAsItIsAndCloseAlwaysForgetsTheDevice) {
    CVoiceRecording recorder;
    recorder.SetFormat(kRate, 16, 2);
    ASSERT_TRUE(recorder.AllocBuffer(1));
    ASSERT_TRUE(recorder.Open());
    // Kept apart because Close clears the recorder's handle even when it fails, and the last check
    // still needs it.
    const HWAVEIN device = recorder.m_hWaveIn;
    // A marker text: finding it unchanged after the refused second Open shows that the refusal
    // touched neither the error nor the handle.
    recorder.SetErrorText(MMSYSERR_NOMEM);
    EXPECT_FALSE(recorder.Open());
    EXPECT_EQ(recorder.m_hWaveIn.load(), device);
    EXPECT_EQ(recorder.GetErrorText(), "Unable to allocate or lock memory. ");
    {
        // The fault ends with this block, so the waveInClose at the end reaches the real device
        // and also releases it.
        platform::fault::Scoped refusing("waveInClose=33");
        EXPECT_FALSE(recorder.Close());
    }
    EXPECT_FALSE(recorder.IsOpen());
    EXPECT_EQ(recorder.GetErrorText(),
              "The buffer pointed to by the pwh parameter is still in the queue.");
    EXPECT_EQ(waveInClose(device), MMSYSERR_NOERROR) << "the device itself was still open";
}

TEST_F(RecordingTest, StoppingWhileSoundIsWrittenIsSafeAndLosesNothing) {
    // Stops land around the one-second hand-off; run under ThreadSanitizer too.
    for (int ms : {990, 1000, 1010}) {
        // The rounds share one shell and one generator, so this also tests opening again after
        // CloseEngine.
        m_shell.Clear();
        Open();
        Record(DWORD(ms));
        const std::string path = Saved("stop" + std::to_string(ms) + ".avi");
        const double seconds = StopAndSave(path);
        const std::vector<std::int16_t> sound = Sound(path);
        // A one-second buffer lost or written twice at the hand-off would put the length off by
        // far more than 0.06 s.
        EXPECT_NEAR(sound.size() / 2.0 / kRate, seconds, 0.06) << ms;
    }
    EXPECT_TRUE(TempMovies().empty());
}

} // namespace
