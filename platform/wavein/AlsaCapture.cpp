// ALSA capture for the wave-in services.
#include "platform/wavein/AlsaCapture.h"

#include "platform/Fault.h"
#include "platform/Results.h"
#include "platform/wavein/Diagnostics.h"
#include "platform/wavein/SteadyClock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace platform::wavein {
namespace {

constexpr unsigned kBufferMicroseconds = 100000; // longer rings deliver in bursts
constexpr unsigned kPeriodMicroseconds = 20000;

// Logs the failure of `call`; the line, for the caller to keep.
std::string Fail(const char* call, const std::string& device, int err) {
    std::string line = std::string(call) + " on \"" + device + "\": " + snd_strerror(err);
    Diagnose(line);
    return line;
}

// The most silence one overrun stands for.
constexpr std::int64_t kMaxLostSeconds = 60;

// A test's overrun: the reader held up for 600 ms, then the device reports
// that its ring ran over.
bool OverrunInjected() {
    if (!fault::Hit("snd_pcm_readi.overrun"))
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    return true;
}

// A test's device that loses sound without a word: the reader held up for
// 600 ms, then what the device held is gone, and no overrun is reported.
void SilentLossInjected(snd_pcm_t* pcm) {
    if (!fault::Hit("snd_pcm_readi.lose"))
        return;
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    snd_pcm_drop(pcm);
    snd_pcm_prepare(pcm);
    snd_pcm_start(pcm);
}

bool FormatIsPcm(const WAVEFORMATEX& f) {
    return f.wFormatTag == WAVE_FORMAT_PCM && (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) &&
           (f.nChannels == 1 || f.nChannels == 2) && f.nSamplesPerSec > 0 &&
           f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
}

snd_pcm_format_t AlsaFormat(const WAVEFORMATEX& f) {
    return f.wBitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
}

using HwParams = std::unique_ptr<snd_pcm_hw_params_t, decltype(&snd_pcm_hw_params_free)>;

HwParams NewHwParams() {
    snd_pcm_hw_params_t* p = nullptr;
    snd_pcm_hw_params_malloc(&p);
    return HwParams(p, &snd_pcm_hw_params_free);
}

// Restricts `hw` to the format; false when the device cannot take it.
bool Restrict(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, const WAVEFORMATEX& f) {
    return snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) == 0 &&
           snd_pcm_hw_params_set_format(pcm, hw, AlsaFormat(f)) == 0 &&
           snd_pcm_hw_params_set_channels(pcm, hw, f.nChannels) == 0 &&
           snd_pcm_hw_params_set_rate(pcm, hw, f.nSamplesPerSec, 0) == 0;
}

// Openings left behind because they did not answer in time, while they
// have not returned: the sound server behind them is taken to be frozen.
// alsa-lib's configuration is left as it is meanwhile (such a thread may
// still read it), the same device is not waited for again, and any other
// is given only a moment: one that is not behind that server answers
// within it, and one that is would cost the whole wait again (a frozen
// server behind "default" and the desktop's monitor cost it twice).
struct Stuck {
    std::string name;
    std::string waited; // "5 seconds"
};
std::mutex g_stuckMutex;
std::vector<Stuck> g_stuck;

constexpr auto kOpenWithin = std::chrono::seconds(5);
constexpr auto kOpenWhileStuck = std::chrono::milliseconds(500);

const Stuck* StuckOpening(const std::string& name) {
    for (const Stuck& s : g_stuck)
        if (s.name == name)
            return &s;
    return nullptr;
}

bool AnyStuck() {
    std::lock_guard lock(g_stuckMutex);
    return !g_stuck.empty();
}

// An abandoned opening returned after all.
void Unstuck(const std::string& name) {
    std::lock_guard lock(g_stuckMutex);
    for (auto it = g_stuck.begin(); it != g_stuck.end(); ++it)
        if (it->name == name) {
            g_stuck.erase(it);
            return;
        }
}

int OpenPcm(snd_pcm_t** pcm, const std::string& name) {
    // alsa-lib reads its configuration once per process; refreshing it finds a
    // sound server that started after the first open.
    if (!AnyStuck())
        snd_config_update_free_global();
    RouteAlsaErrors();
    return snd_pcm_open(pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
}

// A sound server that accepts the connection but never answers would hold
// the caller in snd_pcm_open, or in the first calls after it, for good: the
// device is opened and `use`d in a thread of its own, and counts as not
// answering after kOpenWithin (kOpenWhileStuck while another opening is
// stuck). A thread that never returns is left behind; should it return
// after all, it closes what it opened. Returns the open handle, or null
// with `result` saying why.
template <class Use> snd_pcm_t* OpenWithin(const std::string& name, MMRESULT& result, Use use) {
    std::chrono::milliseconds within = kOpenWithin;
    {
        std::lock_guard lock(g_stuckMutex);
        if (const Stuck* stuck = StuckOpening(name)) {
            Diagnose("\"" + name + "\" did not answer within " + stuck->waited +
                     ", and still does not");
            result = MMSYSERR_NODRIVER;
            return nullptr;
        }
        if (!g_stuck.empty())
            within = kOpenWhileStuck;
    }
    struct Opening {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false, abandoned = false;
        snd_pcm_t* pcm = nullptr;
        MMRESULT result = MMSYSERR_NOERROR;
    };
    auto opening = std::make_shared<Opening>();
    std::thread([opening, name, use] {
        snd_pcm_t* opened = nullptr;
        MMRESULT outcome = MMSYSERR_NOERROR;
        if (const int err = OpenPcm(&opened, name); err < 0) {
            Fail("snd_pcm_open", name, err);
            opened = nullptr;
            outcome = ResultOfAlsaError(err);
        } else if ((outcome = use(opened)) != MMSYSERR_NOERROR) {
            snd_pcm_close(opened);
            opened = nullptr;
        }
        std::lock_guard lock(opening->mutex);
        if (opening->abandoned) {
            if (opened)
                snd_pcm_close(opened);
            Unstuck(name);
            return;
        }
        opening->finished = true;
        opening->pcm = opened;
        opening->result = outcome;
        opening->done.notify_all();
    }).detach();
    std::unique_lock lock(opening->mutex);
    if (!opening->done.wait_for(lock, within, [&] { return opening->finished; })) {
        const std::string waited = within == kOpenWithin
                                       ? std::to_string(kOpenWithin.count()) + " seconds"
                                       : std::to_string(within.count()) + " ms";
        opening->abandoned = true;
        {
            std::lock_guard stuck(g_stuckMutex);
            g_stuck.push_back({name, waited});
        }
        Diagnose("\"" + name + "\" did not answer within " + waited);
        result = MMSYSERR_NODRIVER;
        return nullptr;
    }
    result = opening->result;
    return opening->pcm;
}

// Sets the format and a short ring buffer; its size in `ringFrames`.
MMRESULT Configure(snd_pcm_t* pcm, const WAVEFORMATEX& format, long& ringFrames) {
    HwParams hw = NewHwParams();
    if (const int err = snd_pcm_hw_params_any(pcm, hw.get()); err < 0) {
        Fail("snd_pcm_hw_params_any", snd_pcm_name(pcm), err);
        return ResultOfAlsaError(err == -EINVAL ? -EIO : err);
    }
    if (!Restrict(pcm, hw.get(), format)) {
        Diagnose(std::string("\"") + snd_pcm_name(pcm) + "\" does not take " +
                 std::to_string(format.nSamplesPerSec) + " Hz, " +
                 std::to_string(format.wBitsPerSample) + " bits, " +
                 std::to_string(format.nChannels) + " channels");
        return WAVERR_BADFORMAT;
    }
    unsigned buffer = kBufferMicroseconds;
    unsigned period = kPeriodMicroseconds;
    snd_pcm_hw_params_set_buffer_time_near(pcm, hw.get(), &buffer, nullptr);
    snd_pcm_hw_params_set_period_time_near(pcm, hw.get(), &period, nullptr);
    if (const int err = snd_pcm_hw_params(pcm, hw.get()); err < 0) {
        Fail("snd_pcm_hw_params", snd_pcm_name(pcm), err);
        return ResultOfAlsaError(err);
    }
    snd_pcm_uframes_t ring = 0;
    snd_pcm_hw_params_get_buffer_size(hw.get(), &ring);
    ringFrames = long(ring);
    return MMSYSERR_NOERROR;
}

// A sound server's first capture after it started delivers its first sound
// a second or more after its start (only that first one). A device is
// started once as it opens, and waited for until it delivers, so that the
// recording's own start finds it awake; what it delivers meanwhile is
// thrown away. One that does not deliver in time is used all the same.
// It is part of opening, within the time a device has to answer.
constexpr std::int64_t kWarmUpNs = 3'000'000'000;

void WarmUp(snd_pcm_t* pcm) {
    const std::int64_t start = NowNs();
    if (snd_pcm_prepare(pcm) < 0 || snd_pcm_start(pcm) < 0)
        return; // starting it for the recording will say why
    std::vector<char> chunk(std::size_t(snd_pcm_frames_to_bytes(pcm, 1024)));
    for (;;) {
        const snd_pcm_sframes_t n = snd_pcm_readi(pcm, chunk.data(), 1024);
        const std::int64_t waited = NowNs() - start;
        if (n > 0 || (n < 0 && n != -EAGAIN) || waited >= kWarmUpNs) {
            Trace(std::string("\"") + snd_pcm_name(pcm) + "\" " +
                  (n > 0 ? "delivered" : "had not delivered") + " after " +
                  std::to_string(waited / 1'000'000) + " ms of warming up");
            break;
        }
        snd_pcm_wait(pcm, int(std::min<std::int64_t>(kWarmUpNs - waited, 100'000'000) / 1'000'000));
    }
    snd_pcm_drop(pcm);
}

} // namespace

MMRESULT ResultOfAlsaError(int err) {
    switch (-err) {
    case 0:
        return MMSYSERR_NOERROR;
    case EBUSY:
    case EAGAIN:
        return MMSYSERR_ALLOCATED;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return MMSYSERR_BADDEVICEID;
    case ECONNREFUSED:
    case EIO:
    case EPIPE:
        return MMSYSERR_NODRIVER;
    case ENOMEM:
        return MMSYSERR_NOMEM;
    case EINVAL:
        return WAVERR_BADFORMAT;
    default:
        return MMSYSERR_ERROR;
    }
}

AlsaCapture::~AlsaCapture() {
    if (m_pcm)
        snd_pcm_close(m_pcm);
}

MMRESULT AlsaCapture::Open(const std::string& name, const WAVEFORMATEX& format) {
    if (!FormatIsPcm(format))
        return WAVERR_BADFORMAT;
    auto ring = std::make_shared<long>(0);
    MMRESULT result = MMSYSERR_NOERROR;
    m_pcm = OpenWithin(name, result, [format, ring](snd_pcm_t* pcm) {
        const MMRESULT configured = Configure(pcm, format, *ring);
        if (configured == MMSYSERR_NOERROR)
            WarmUp(pcm);
        return configured;
    });
    if (!m_pcm)
        return result;
    m_silence = format.wBitsPerSample == 8 ? char(0x80) : 0;
    m_frameBytes = format.nBlockAlign;
    m_rate = format.nSamplesPerSec;
    m_ringFrames = *ring;
    return MMSYSERR_NOERROR;
}

std::vector<WAVEFORMATEX> AlsaCapture::Accepted(const std::string& name,
                                                const std::vector<WAVEFORMATEX>& formats) {
    auto accepted = std::make_shared<std::vector<WAVEFORMATEX>>();
    MMRESULT result = MMSYSERR_NOERROR;
    snd_pcm_t* pcm = OpenWithin(name, result, [formats, accepted](snd_pcm_t* device) {
        HwParams hw = NewHwParams();
        if (snd_pcm_hw_params_any(device, hw.get()) < 0)
            return MMSYSERR_NODRIVER;
        for (const WAVEFORMATEX& f : formats)
            if (FormatIsPcm(f) &&
                snd_pcm_hw_params_test_format(device, hw.get(), AlsaFormat(f)) == 0 &&
                snd_pcm_hw_params_test_channels(device, hw.get(), f.nChannels) == 0 &&
                snd_pcm_hw_params_test_rate(device, hw.get(), f.nSamplesPerSec, 0) == 0)
                accepted->push_back(f);
        return MMSYSERR_NOERROR;
    });
    if (!pcm)
        return formats;
    snd_pcm_close(pcm);
    return *accepted;
}

bool AlsaCapture::Answers(const std::string& name) {
    MMRESULT result = MMSYSERR_NOERROR;
    snd_pcm_t* pcm = OpenWithin(name, result, [](snd_pcm_t*) { return MMSYSERR_NOERROR; });
    if (pcm)
        snd_pcm_close(pcm);
    return pcm != nullptr;
}

bool AlsaCapture::Start() {
    m_lastReadNs = NowNs();
    snd_pcm_drop(m_pcm);
    int err = snd_pcm_prepare(m_pcm);
    if (err == 0)
        err = snd_pcm_start(m_pcm);
    if (err < 0)
        m_failure = Fail("snd_pcm_start", snd_pcm_name(m_pcm), err);
    return err == 0;
}

void AlsaCapture::Drop() {
    snd_pcm_drop(m_pcm);
}

bool AlsaCapture::ReadAvailable(std::vector<char>& out, std::int64_t maxFrames, bool& capped) {
    char chunk[16384];
    const snd_pcm_uframes_t chunkFrames = sizeof chunk / m_frameBytes;
    capped = false;
    SilentLossInjected(m_pcm);
    for (std::int64_t left = maxFrames;;) {
        if (left <= 0) {
            capped = true;
            return true;
        }
        const snd_pcm_sframes_t n =
            OverrunInjected()
                ? -EPIPE
                : snd_pcm_readi(m_pcm, chunk, std::min<snd_pcm_uframes_t>(chunkFrames, left));
        if (n > 0 || n == -EAGAIN)
            m_lastReadNs = NowNs();
        if (n > 0) {
            out.insert(out.end(), chunk, chunk + n * m_frameBytes);
            left -= n;
            continue;
        }
        if (n == 0 || n == -EAGAIN)
            return true;
        if (n == -EPIPE || n == -ESTRPIPE) {
            // The reader fell behind the ring buffer: the sound since the last
            // read is gone (recovery drops what the ring held). Silence of its
            // length keeps what follows in its place.
            ++m_overruns;
            const std::int64_t lost = std::min<std::int64_t>(
                (NowNs() - m_lastReadNs) * m_rate / 1'000'000'000, kMaxLostSeconds * m_rate);
            Diagnose("overrun on \"" + std::string(snd_pcm_name(m_pcm)) +
                     "\": " + std::to_string(lost) + " frames lost; silence takes their place");
            out.insert(out.end(), std::size_t(std::max<std::int64_t>(0, lost)) * m_frameBytes,
                       m_silence);
            m_lastReadNs = NowNs();
            if (snd_pcm_recover(m_pcm, int(n), 1) == 0 && snd_pcm_start(m_pcm) >= 0)
                continue;
        }
        m_failure = Fail("snd_pcm_readi", snd_pcm_name(m_pcm), int(n));
        return false;
    }
}

void AlsaCapture::AccountedUntilNow() {
    m_lastReadNs = NowNs();
}

long AlsaCapture::Delay() {
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(m_pcm, &delay) < 0 || delay < 0)
        return 0;
    return long(delay);
}

std::vector<pollfd> AlsaCapture::PollDescriptors() {
    const int count = snd_pcm_poll_descriptors_count(m_pcm);
    std::vector<pollfd> fds(count > 0 ? count : 0);
    if (!fds.empty())
        snd_pcm_poll_descriptors(m_pcm, fds.data(), fds.size());
    return fds;
}

bool AlsaCapture::Readable(std::vector<pollfd>& fds) {
    unsigned short revents = 0;
    snd_pcm_poll_descriptors_revents(m_pcm, fds.data(), fds.size(), &revents);
    return revents & (POLLIN | POLLERR | POLLHUP);
}

} // namespace platform::wavein
