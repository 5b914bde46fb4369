// The wave-in services on real ALSA, recording a private sound server.
#include "platform/wavein/WaveIn.h"
#include "platform/Fault.h"
#include "platform/wavein/AlsaCapture.h"
#include "tests/wavein/SoundAnalysis.h"
#include "tests/wavein/SoundServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using vistrel::test::SoundOnServer;
using vistrel::test::SoundServer;

// Drives the wave-in calls from open to close on real ALSA devices, mostly while a 1 kHz tone
// plays on the shared server, and compares the length and content of the recording with the clock.
// Client owns one buffer and a callback that appends the sound under a mutex, wakes the waiting
// test and queues the buffer again until m_requeue is cleared. WaveInTest fetches the server
// pointer before each test, since a test may replace the server. Failures are brought about by
// named faults and environment variables, which must be undone before the next test.
[[maybe_unused]] const bool kSound = SoundOnServer::Register();

namespace {

constexpr DWORD kRate = 48000;
// A frame is 2 channels of 2 bytes, so 4 bytes, and a second is 48000 * 4 = 192000 bytes. The
// tests divide by these numbers to turn bytes into time.
constexpr WAVEFORMATEX kStereo16{WAVE_FORMAT_PCM, 2, kRate, kRate * 4, 4, 16, 0};

// How long a recording lasted, as far as the test can see: the device keeps
// the time from inside waveInStart to inside waveInStop, so at least from
// the return of the one to the call of the other and at most from the call
// to the return. A busy machine may hold the test up inside either.
struct Span {
    double least = 0, most = 0;
    double starting = 0; // how long waveInStart took
};

// A client as the recorder is: one buffer of a second, given back,
// collected and queued again from the notification.
class Client {
public:
    // The default size holds one second of kStereo16. The header points into m_buffer, which is
    // never resized, so the pointer stays valid for the client's life.
    explicit Client(const WAVEFORMATEX& format = kStereo16, DWORD bytes = kRate * 4)
        : m_format(format), m_buffer(bytes) {
        m_header.lpData = m_buffer.data();
        m_header.dwBufferLength = bytes;
    }
    ~Client() {
        if (m_device) {
            // Requeueing ends before the reset: otherwise the callback would queue the buffer that
            // the reset gives back, and the close would be refused as still playing. A client
            // already closed has a null handle and skips this.
            m_requeue = false;
            waveInReset(m_device);
            waveInClose(m_device);
        }
    }

    MMRESULT Open() {
        return waveInOpen(&m_device, WAVE_MAPPER, &m_format, reinterpret_cast<DWORD_PTR>(&Proc),
                          reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
    }
    void Queue() {
        ASSERT_EQ(waveInPrepareHeader(m_device, &m_header, sizeof m_header), MMSYSERR_NOERROR);
        ASSERT_EQ(waveInAddBuffer(m_device, &m_header, sizeof m_header), MMSYSERR_NOERROR);
    }
    // Records while `meanwhile` runs; `seconds` from the start to the stop
    // (the most of its Span).
    void RecordWhile(const std::function<void()>& meanwhile, double& seconds) {
        Span span;
        RecordWhile(meanwhile, span);
        seconds = span.most;
    }
    // The same, with the Span the test saw of the recording.
    void RecordWhile(const std::function<void()>& meanwhile, Span& span) {
        using Clock = std::chrono::steady_clock;
        const auto seconds = [](Clock::duration d) {
            return std::chrono::duration<double>(d).count();
        };
        const auto calling = Clock::now();
        ASSERT_EQ(waveInStart(m_device), MMSYSERR_NOERROR);
        const auto started = Clock::now();
        meanwhile();
        const auto stopping = Clock::now();
        ASSERT_EQ(waveInStop(m_device), MMSYSERR_NOERROR);
        const auto stopped = Clock::now();
        span.least = seconds(stopping - started);
        span.most = seconds(stopped - calling);
        span.starting = seconds(started - calling);
    }
    MMRESULT Close() {
        m_requeue = false;
        waveInReset(m_device);
        const MMRESULT r = waveInClose(m_device);
        if (r == MMSYSERR_NOERROR)
            m_device = nullptr;
        return r;
    }
    // Waits until `count` buffers came back.
    bool WaitForBuffers(std::size_t count, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [&] { return m_returned.size() >= count; });
    }
    std::vector<DWORD> Returned() {
        std::lock_guard lock(m_mutex);
        return m_returned;
    }
    std::vector<std::int16_t> Sound() {
        std::lock_guard lock(m_mutex);
        return m_sound;
    }
    std::vector<UINT> Messages() {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    bool OnOtherThread() {
        std::lock_guard lock(m_mutex);
        return m_otherThread;
    }

    HWAVEIN m_device = nullptr;
    WAVEHDR m_header{};

private:
    // Receives the open, data and close messages; the instance value given to waveInOpen leads
    // back to the client. For a data message it stores the sound and its byte count together under
    // the lock, so a test woken by the count also finds the samples.
    static void Proc(HWAVEIN device, UINT message, DWORD_PTR instance, DWORD_PTR param, DWORD_PTR) {
        auto* self = reinterpret_cast<Client*>(instance);
        auto* header = reinterpret_cast<WAVEHDR*>(param);
        std::unique_lock lock(self->m_mutex);
        self->m_messages.push_back(message);
        self->m_otherThread = std::this_thread::get_id() != self->m_creator;
        // Only a data message carries a header in param, so the others must leave before it is
        // used.
        if (message != WIM_DATA)
            return;
        waveInUnprepareHeader(device, header, sizeof *header);
        const auto* data = reinterpret_cast<const std::int16_t*>(header->lpData);
        // Bytes are halved into 16-bit samples: a full buffer of 192000 bytes adds 96000 samples,
        // or 48000 stereo frames. A buffer given back empty adds nothing but is still counted.
        self->m_sound.insert(self->m_sound.end(), data, data + header->dwBytesRecorded / 2);
        self->m_returned.push_back(header->dwBytesRecorded);
        self->m_cv.notify_all();
        // Released before the buffer is queued again, so the mutex is not held across calls into
        // the device.
        lock.unlock();
        if (self->m_requeue) {
            waveInPrepareHeader(device, header, sizeof *header);
            waveInAddBuffer(device, header, sizeof *header);
        }
    }

    WAVEFORMATEX m_format;
    std::vector<char> m_buffer;
    // Atomic because the test's thread clears it while the callback reads it outside the mutex.
    std::atomic<bool> m_requeue{true};
    // Taken when the client is constructed, so the client must be made on the test's own thread
    // for the comparison in Proc to mean anything.
    std::thread::id m_creator = std::this_thread::get_id();
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<UINT> m_messages;
    std::vector<DWORD> m_returned;
    std::vector<std::int16_t> m_sound;
    bool m_otherThread = false;
};

class WaveInTest : public testing::Test {
protected:
    void SetUp() override {
        // Read again for each test, because a restart leaves any older pointer dangling.
        s_server = SoundOnServer::Server();
        ASSERT_TRUE(s_server && s_server->Running()) << "no sound server";
    }
    // Runs after failed tests too, so an armed fault does not reach the next test.
    void TearDown() override { platform::fault::Disarm(); }

    // Plays 1 kHz into the server for `seconds` and opens `client` on it,
    // a buffer queued when `queue`.
    static void OpenOnTone(Client& client, pid_t& tone, int seconds = 10, bool queue = true) {
        // Tone returns once the server plays it, so the recording can hear it from the start. The
        // player's id is stored before the open, which may end this function early.
        tone = s_server->Tone(1000, seconds);
        ASSERT_EQ(client.Open(), MMSYSERR_NOERROR);
        if (queue)
            client.Queue();
    }

    static inline SoundServer* s_server = nullptr;
};

// Rounding alone strays a few steps from the sine; a break strays hundreds.
constexpr double kUnbroken = 40;

TEST_F(WaveInTest, OneSecondBuffersHoldTheToneWithoutGaps) {
    Client client;
    pid_t tone = 0;
    ASSERT_NO_FATAL_FAILURE(OpenOnTone(client, tone));
    Span span;
    ASSERT_NO_FATAL_FAILURE(client.RecordWhile(
        [&] {
            ASSERT_TRUE(client.WaitForBuffers(3));
            std::this_thread::sleep_for(250ms);
        },
        span));
    ASSERT_TRUE(client.WaitForBuffers(4, 1s)) << "the partly filled buffer came back";
    SoundServer::Stop(tone);

    const std::vector<DWORD> returned = client.Returned();
    EXPECT_EQ(returned[0], kRate * 4);
    EXPECT_EQ(returned[1], kRate * 4);
    EXPECT_EQ(returned[2], kRate * 4);
    EXPECT_LT(returned[3], kRate * 4);
    const std::vector<std::int16_t> sound = client.Sound();
    const double seconds = sound.size() / 2.0 / kRate;
    EXPECT_GE(seconds, span.least - 0.06) << "samples match the time recorded";
    EXPECT_LE(seconds, span.most + 0.06) << "samples match the time recorded";
    EXPECT_NEAR(vistrel::test::ToneFrequency(sound, 2, kRate), 1000, 2);
    // The tone from the device's start on (which may take a while on a busy
    // machine, the time it was not capturing)...
    const std::size_t first = vistrel::test::LeadingSilence(sound, 2);
    EXPECT_LE(double(first) / kRate, span.starting + 0.1) << "the first sound, once started";
    // ...and, past the fade-in of its first period, the sine runs on across
    // the one-second boundaries.
    EXPECT_LE(vistrel::test::LargestBreak(sound, 2, 1000, kRate, first + kRate / 10), kUnbroken);
    EXPECT_EQ(platform::wavein::Overruns(client.m_device), 0u);
    EXPECT_EQ(client.Close(), MMSYSERR_NOERROR);
    EXPECT_TRUE(client.OnOtherThread());
}

// Records 0.4 s, pauses 0.7 s and records 0.4 s more with one client. The sound must last about
// 0.8 s; with the pause in it, it would be 1.5 s.
TEST_F(WaveInTest, PauseLeavesTheSoundOfThePauseOut) {
    using Clock = std::chrono::steady_clock;
    Client client;
    pid_t tone = 0;
    ASSERT_NO_FATAL_FAILURE(OpenOnTone(client, tone));
    auto start = Clock::now();
    ASSERT_EQ(waveInStart(client.m_device), MMSYSERR_NOERROR);
    std::this_thread::sleep_for(400ms);
    ASSERT_EQ(waveInStop(client.m_device), MMSYSERR_NOERROR);
    double recorded = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_TRUE(client.WaitForBuffers(1, 500ms)) << "given back at once";
    const DWORD firstPart = client.Returned()[0];
    // 4 bytes make a frame, so 0.4 s is about 76800 bytes.
    EXPECT_NEAR(firstPart / 4.0 / kRate, recorded, 0.06);
    std::this_thread::sleep_for(700ms);
    // The callback has queued the buffer again by itself, but a stopped device must not fill it or
    // hand it back.
    EXPECT_EQ(client.Returned().size(), 1u) << "nothing while stopped";
    start = Clock::now();
    ASSERT_EQ(waveInStart(client.m_device), MMSYSERR_NOERROR);
    std::this_thread::sleep_for(400ms);
    ASSERT_EQ(waveInStop(client.m_device), MMSYSERR_NOERROR);
    recorded += std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(client.Close(), MMSYSERR_NOERROR);
    SoundServer::Stop(tone);

    const std::vector<std::int16_t> sound = client.Sound();
    EXPECT_NEAR(sound.size() / 2.0 / kRate, recorded, 0.1) << "the pause is not in the sound";
    // The two parts meet at an arbitrary point of the wave, so the test looks at the mean
    // frequency rather than for an unbroken sine.
    EXPECT_NEAR(vistrel::test::ToneFrequency(sound, 2, kRate), 1000, 3);
}

TEST_F(WaveInTest, ALateDeviceGivesLeadingSilenceNotAShift) {
    Client client;
    pid_t tone = 0;
    ASSERT_NO_FATAL_FAILURE(OpenOnTone(client, tone));
    platform::fault::Scoped late("snd_pcm_start.late", 0, 1);
    double elapsed = 0;
    ASSERT_NO_FATAL_FAILURE(
        client.RecordWhile([&] { std::this_thread::sleep_for(1200ms); }, elapsed));
    // About 1.2 s fills one buffer and part of a second, which the stop gives back.
    ASSERT_TRUE(client.WaitForBuffers(2, 1s));
    SoundServer::Stop(tone);

    const std::vector<std::int16_t> sound = client.Sound();
    EXPECT_NEAR(sound.size() / 2.0 / kRate, elapsed, 0.06);
    const double silence = double(vistrel::test::LeadingSilence(sound, 2)) / kRate;
    EXPECT_NEAR(silence, 0.5, 0.06);
}

TEST_F(WaveInTest, CloseRefusesWhileABufferIsQueued) {
    Client client;
    ASSERT_EQ(client.Open(), MMSYSERR_NOERROR);
    client.Queue();
    // Calls the device directly, because Client::Close would reset it first and so free the
    // buffer.
    EXPECT_EQ(waveInClose(client.m_device), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveInUnprepareHeader(client.m_device, &client.m_header, sizeof(WAVEHDR)),
              WAVERR_STILLPLAYING);
    EXPECT_EQ(client.Close(), MMSYSERR_NOERROR);
    const std::vector<UINT> messages = client.Messages();
    // Close stops the requeueing before its reset, so exactly one data message lies between open
    // and close.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages.front(), WIM_OPEN);
    EXPECT_EQ(messages[1], WIM_DATA) << "reset gives the buffer back";
    EXPECT_EQ(messages.back(), WIM_CLOSE);
    // The device was never started, so the buffer comes back with no bytes recorded.
    EXPECT_EQ(client.Returned()[0], 0u);
}

TEST_F(WaveInTest, CallsCheckTheirArguments) {
    Client client;
    ASSERT_EQ(client.Open(), MMSYSERR_NOERROR);
    WAVEHDR header{};
    char data[64];
    header.lpData = data;
    header.dwBufferLength = sizeof data;
    // The header is filled in but not prepared, which is the one thing wrong with this call.
    EXPECT_EQ(waveInAddBuffer(client.m_device, &header, sizeof header), WAVERR_UNPREPARED);
    EXPECT_EQ(waveInPrepareHeader(client.m_device, &header, 8), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveInPrepareHeader(client.m_device, nullptr, sizeof header), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveInStart(reinterpret_cast<HWAVEIN>(0x7777)), MMSYSERR_INVALHANDLE);
    // Kept apart because a successful Close sets the client's handle to null.
    const HWAVEIN closed = client.m_device;
    EXPECT_EQ(client.Close(), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInStart(closed), MMSYSERR_INVALHANDLE) << "a closed handle is no device";
}

// One attempt to open a device: what is asked for and the result code that must come back.
struct OpenCase {
    const char* name;
    WAVEFORMATEX format;
    const char* device; // VISTREL_AUDIO_DEVICE, or null for the default
    MMRESULT result;
};

void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.name;
}

class WaveInOpenTest : public WaveInTest, public testing::WithParamInterface<OpenCase> {
protected:
    void TearDown() override {
        // Cleared here rather than in the test body, so that the device name does not leak into
        // later tests even when an assertion ends the test early.
        unsetenv("VISTREL_AUDIO_DEVICE");
        WaveInTest::TearDown();
    }
};

TEST_P(WaveInOpenTest, OpenGivesTheDeviceResult) {
    const OpenCase& c = GetParam();
    if (c.device)
        setenv("VISTREL_AUDIO_DEVICE", c.device, 1);
    // Starts as a non-null value, so the null expected after a failed open shows that waveInOpen
    // wrote it.
    HWAVEIN device = reinterpret_cast<HWAVEIN>(0x1);
    EXPECT_EQ(waveInOpen(&device, WAVE_MAPPER, &c.format, 0, 0, CALLBACK_NULL), c.result);
    if (c.result == MMSYSERR_NOERROR)
        EXPECT_EQ(waveInClose(device), MMSYSERR_NOERROR);
    else
        EXPECT_EQ(device, nullptr);
}

// The refused formats keep their derived fields consistent, so that only the property named is at
// fault: 24-bit stereo has 6 bytes a frame and 48000 * 6 = 288000 a second, six 16-bit channels
// have 12 and 576000.
INSTANTIATE_TEST_SUITE_P(
    Results, WaveInOpenTest,
    testing::Values(
        OpenCase{"Mono8k", {WAVE_FORMAT_PCM, 1, 8000, 8000, 1, 8, 0}, nullptr, MMSYSERR_NOERROR},
        OpenCase{"Stereo48k", kStereo16, nullptr, MMSYSERR_NOERROR},
        OpenCase{"NotPcm", {2, 2, 48000, 192000, 4, 16, 0}, nullptr, WAVERR_BADFORMAT},
        OpenCase{"TwentyFourBits",
                 {WAVE_FORMAT_PCM, 2, 48000, 288000, 6, 24, 0},
                 nullptr,
                 WAVERR_BADFORMAT},
        OpenCase{"SixChannels",
                 {WAVE_FORMAT_PCM, 6, 48000, 576000, 12, 16, 0},
                 nullptr,
                 WAVERR_BADFORMAT},
        OpenCase{"UnknownDevice", kStereo16, "vistrel_no_such_device", MMSYSERR_BADDEVICEID},
        OpenCase{"AbsentCard", kStereo16, "hw:9", MMSYSERR_BADDEVICEID}),
    [](const testing::TestParamInfo<OpenCase>& test) { return std::string(test.param.name); });

TEST_F(WaveInTest, AGoneServerMeansNoDriverAndSaysWhy) {
    const char* saved = std::getenv("PULSE_SERVER");
    // Copied into a string, since the pointer from getenv may not survive the setenv that follows.
    const std::string server = saved ? saved : "";
    // Names a socket in the server's folder that nothing listens on, while the real server keeps
    // running.
    setenv("PULSE_SERVER", ("unix:" + s_server->Folder() + "/gone").c_str(), 1);
    setenv("VISTREL_AUDIO_DEVICE", "pulse", 1);
    HWAVEIN device = nullptr;
    const MMRESULT result = waveInOpen(&device, WAVE_MAPPER, &kStereo16, 0, 0, CALLBACK_NULL);
    // Put back before the checks, so the following tests reach the real server whatever the
    // outcome.
    setenv("PULSE_SERVER", server.c_str(), 1);
    unsetenv("VISTREL_AUDIO_DEVICE");
    EXPECT_EQ(result, MMSYSERR_NODRIVER);
    EXPECT_NE(platform::wavein::LastDiagnostic().find("snd_pcm_open"), std::string::npos)
        << platform::wavein::LastDiagnostic();
}

TEST_F(WaveInTest, AlsaLibErrorsComeAsOurOwnLines) {
    setenv("VISTREL_AUDIO_DEVICE", "vistrel_no_such_device", 1);
    setenv("VISTREL_AUDIO_TRACE", "1", 1);
    // Googletest holds standard error from here until GetCapturedStderr, so the open has to happen
    // in between.
    testing::internal::CaptureStderr();
    HWAVEIN device = nullptr;
    EXPECT_EQ(waveInOpen(&device, WAVE_MAPPER, &kStereo16, 0, 0, CALLBACK_NULL),
              MMSYSERR_BADDEVICEID);
    const std::string printed = testing::internal::GetCapturedStderr();
    unsetenv("VISTREL_AUDIO_TRACE");
    unsetenv("VISTREL_AUDIO_DEVICE");
    // "ALSA lib" begins the lines that the library's own error handler prints; none may appear,
    // while the same failure must show up under the program's prefix.
    EXPECT_EQ(printed.find("ALSA lib"), std::string::npos) << printed;
    EXPECT_NE(printed.find("vistrel: wave-in: alsa-lib"), std::string::npos) << printed;
    EXPECT_NE(printed.find("vistrel: wave-in: snd_pcm_open on \"vistrel_no_such_device\""),
              std::string::npos)
        << printed;
}

} // namespace

namespace {

// What goes wrong on the way, and how it is brought about.
struct Mishap {
    const char* name;
    // Name of the fault to arm, or null when the mishap comes about in another way.
    const char* fault;     // armed for the recording's second second
    bool serverKilled;     // the sound server goes after a second
    const char* trouble;   // what Trouble() says, empty when nothing
    double largestSilence; // seconds of silence in the middle, at least
};

void PrintTo(const Mishap& m, std::ostream* os) {
    *os << m.name;
}

const Mishap kMishaps[] = {
    {"ReaderHeldUpOverruns", "snd_pcm_readi.overrun", false, "", 0.3},
    // Lost without a word: the clock shows it.
    {"SoundLostUnsaid", "snd_pcm_readi.lose", false, "", 0.3},
    {"ServerKilled", nullptr, true, "it stopped delivering sound", 1.5},
    // The reader can no longer wait on the device: it keeps time alone.
    {"WaitFails", "poll", false, "it could not be waited on", 1.5},
};

class WaveInMishap : public WaveInTest, public testing::WithParamInterface<Mishap> {
protected:
    void TearDown() override {
        // Must happen even if the test failed. Restart also copes with a server already stopped,
        // as deleting a null pointer does nothing, and the next SetUp picks up the new one.
        if (GetParam().serverKilled) {
            SoundOnServer::Restart(); // the next test finds a server again
        }
        WaveInTest::TearDown();
    }
};

} // namespace

// Whatever the device fails to deliver enters as silence of its length: the
// sound lasts exactly as long as the recording did.
TEST_P(WaveInMishap, KeepsTheSoundInTime) {
    // Records about 3 s with the mishap after the first. The sound must keep the full length, hold
    // a long enough silence, and the device must report trouble only where the case names some.
    const Mishap& m = GetParam();
    Client client;
    pid_t tone = 0;
    ASSERT_NO_FATAL_FAILURE(OpenOnTone(client, tone));
    double elapsed = 0;
    ASSERT_NO_FATAL_FAILURE(client.RecordWhile(
        [&] {
            std::this_thread::sleep_for(1s);
            if (m.fault)
                platform::fault::Arm(m.fault, 0, 1);
            if (m.serverKilled) {
                SoundOnServer::Stop();
                // Stop deleted the object this pointed to. Null also tells the code after the
                // recording that there is no player left to stop.
                s_server = nullptr;
            }
            std::this_thread::sleep_for(2s);
        },
        elapsed));
    // Returns once every buffer is back, the part the stop gave back too
    // (stopping the server makes it longer than the others leave it).
    ASSERT_EQ(waveInReset(client.m_device), MMSYSERR_NOERROR);
    if (s_server)
        SoundServer::Stop(tone);

    const std::vector<std::int16_t> sound = client.Sound();
    EXPECT_NEAR(sound.size() / 2.0 / kRate, elapsed, 0.1) << "as long as the recording";
    // With the server gone or the wait failing after 1 s, about 2 s remain, of which at least 1.5
    // s must be one silent run.
    EXPECT_GE(double(vistrel::test::LongestSilence(sound, 2)) / kRate, m.largestSilence);
    std::string reason;
    double at = 0;
    // An empty text means no trouble is expected, so the call must return false. The search below
    // then passes by itself, as an empty string is found in any string.
    EXPECT_EQ(platform::wavein::Trouble(client.m_device, reason, at), *m.trouble != 0) << reason;
    EXPECT_NE(reason.find(m.trouble), std::string::npos) << reason;
    if (*m.trouble) {
        // The mishap is brought about after a sleep of one second, so the time reported is counted
        // from about the start of the recording.
        EXPECT_NEAR(at, 1.0, 0.3) << "when it happened";
    }
    EXPECT_EQ(client.Close(), MMSYSERR_NOERROR);
}

INSTANTIATE_TEST_SUITE_P(Each, WaveInMishap, testing::ValuesIn(kMishaps),
                         [](const testing::TestParamInfo<Mishap>& test) {
                             // Googletest builds the test's name from this, so the names in the
                             // table must be unique and free of spaces and punctuation.
                             return std::string(test.param.name);
                         });

// A sound server the system holds up sends what it held once it goes on:
// that sound is late, silence has taken its place, and it is left out, so
// that the sound after the freeze is where it belongs. A short freeze is
// seen by the lag, a long one as a stall.
TEST_F(WaveInTest, AFrozenServerCostsTheFreezeAndLeavesLaterSoundInPlace) {
    // The recordings last about 3.7 s and 5 s, so both give back at least the four buffers waited
    // for below.
    for (const auto freeze : {700ms, 2000ms}) {
        SCOPED_TRACE(testing::Message() << freeze.count() << " ms frozen");
        Client client;
        pid_t tone = 0;
        ASSERT_NO_FATAL_FAILURE(OpenOnTone(client, tone));
        double elapsed = 0;
        ASSERT_NO_FATAL_FAILURE(client.RecordWhile(
            [&] {
                std::this_thread::sleep_for(1s);
                // Freeze blocks this thread for the length of the freeze, so that time counts
                // towards elapsed.
                ASSERT_NO_FATAL_FAILURE(s_server->Freeze(freeze));
                std::this_thread::sleep_for(2s);
            },
            elapsed));
        ASSERT_TRUE(client.WaitForBuffers(4, 2s));
        SoundServer::Stop(tone);

        const std::vector<std::int16_t> sound = client.Sound();
        EXPECT_NEAR(sound.size() / 2.0 / kRate, elapsed, 0.1) << "as long as the recording";
        // The players wait with the server: the tone goes on after it.
        EXPECT_NEAR(double(vistrel::test::LongestSilence(sound, 2)) / kRate,
                    std::chrono::duration<double>(freeze).count(), 0.3);
        const std::size_t frames = sound.size() / 2;
        // Measures the half second that begins one second before the end. A half-scale tone gives
        // about 16384, so 8000 asks for roughly half of that, and late sound put in the wrong
        // place would not pass for silence here.
        EXPECT_GT(vistrel::test::ToneLevel(sound, 2, 1000, kRate, frames - kRate, kRate / 2), 8000)
            << "the tone of the last second is in";
        EXPECT_EQ(client.Close(), MMSYSERR_NOERROR);
    }
}

// A device that delivers sound as fast as it is read (ALSA's null device)
// is held to real time: bounded sound, bounded work.
TEST_F(WaveInTest, ADeviceFasterThanRealTimeIsHeldToTheClock) {
    setenv("VISTREL_AUDIO_DEVICE", "null", 1);
    Client client;
    const MMRESULT opened = client.Open();
    // The variable only matters while the device is opened, so it is cleared before the assertion
    // that may end the test.
    unsetenv("VISTREL_AUDIO_DEVICE");
    ASSERT_EQ(opened, MMSYSERR_NOERROR);
    client.Queue();
    // std::clock counts processor time of the whole process, so the device's own threads are
    // included.
    const std::clock_t cpu = std::clock();
    double elapsed = 0;
    ASSERT_NO_FATAL_FAILURE(
        client.RecordWhile([&] { std::this_thread::sleep_for(2500ms); }, elapsed));
    // 2.5 s fill two buffers and half of a third, which the stop gives back.
    ASSERT_TRUE(client.WaitForBuffers(3, 2s));
    const double cpuSeconds = double(std::clock() - cpu) / CLOCKS_PER_SEC;
    EXPECT_NEAR(client.Sound().size() / 2.0 / kRate, elapsed, 0.35);
    // Not a timing: a reader that spins takes a whole processor while it is
    // given one, the whole test process about a hundredth (0.09 s under
    // ThreadSanitizer), and a loaded machine adds no work, only less of it.
    EXPECT_LT(cpuSeconds, elapsed / 4) << "no spinning";
    std::string reason;
    double at = 0;
    EXPECT_TRUE(platform::wavein::Trouble(client.m_device, reason, at));
    EXPECT_NE(reason.find("faster than real time"), std::string::npos) << reason;
    EXPECT_EQ(client.Close(), MMSYSERR_NOERROR);
}

// Sound that waits longer than the queue keeps it (no buffer queued for
// five seconds) becomes silence of its length instead of vanishing.
TEST_F(WaveInTest, SoundWithoutABufferTooLongBecomesSilenceInItsPlace) {
    Client client;
    pid_t tone = 0;
    // The tone lasts 12 s to outlive the whole recording, and no buffer is queued yet.
    ASSERT_NO_FATAL_FAILURE(OpenOnTone(client, tone, 12, false));
    double elapsed = 0;
    ASSERT_NO_FATAL_FAILURE(client.RecordWhile(
        [&] {
            std::this_thread::sleep_for(5500ms);
            client.Queue(); // a buffer at last
            // Some 5.5 s have passed, enough for five full buffers; the callback queues the one
            // buffer again each time until they are handed out. The rest comes back as the sixth
            // at the stop.
            ASSERT_TRUE(client.WaitForBuffers(5, 3s));
        },
        elapsed));
    ASSERT_TRUE(client.WaitForBuffers(6, 2s));
    SoundServer::Stop(tone);
    const std::vector<std::int16_t> sound = client.Sound();
    EXPECT_NEAR(sound.size() / 2.0 / kRate, elapsed, 0.1);
    // Of the 5.5 s that waited, about 4 s are kept as sound, so roughly the first 1.5 s must be
    // silent. The total length checked above shows that this part was replaced and not cut out.
    EXPECT_NEAR(double(vistrel::test::LeadingSilence(sound, 2)) / kRate, 1.5, 0.3)
        << "the oldest sound became silence";
}
