// ALSA capture for the wave-in services.
#include "platform/wavein/AlsaCapture.h"

#include "platform/Results.h"
#include "platform/wavein/Diagnostics.h"

#include <cerrno>
#include <memory>

namespace platform::wavein {
namespace {

constexpr unsigned kBufferMicroseconds = 100000; // longer rings deliver in bursts
constexpr unsigned kPeriodMicroseconds = 20000;

void Fail(const char* call, const std::string& device, int err) {
    Diagnose(std::string(call) + " on \"" + device + "\": " + snd_strerror(err));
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

int OpenPcm(snd_pcm_t** pcm, const std::string& name) {
    // alsa-lib reads its configuration once per process; refreshing it finds a
    // sound server that started after the first open.
    snd_config_update_free_global();
    RouteAlsaErrors();
    return snd_pcm_open(pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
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
    if (const int err = OpenPcm(&m_pcm, name); err < 0) {
        m_pcm = nullptr;
        Fail("snd_pcm_open", name, err);
        return ResultOfAlsaError(err);
    }
    const MMRESULT result = Configure(format);
    if (result != MMSYSERR_NOERROR) {
        snd_pcm_close(m_pcm);
        m_pcm = nullptr;
    }
    return result;
}

MMRESULT AlsaCapture::Configure(const WAVEFORMATEX& format) {
    HwParams hw = NewHwParams();
    if (const int err = snd_pcm_hw_params_any(m_pcm, hw.get()); err < 0) {
        Fail("snd_pcm_hw_params_any", snd_pcm_name(m_pcm), err);
        return ResultOfAlsaError(err == -EINVAL ? -EIO : err);
    }
    if (!Restrict(m_pcm, hw.get(), format)) {
        Diagnose(std::string("\"") + snd_pcm_name(m_pcm) + "\" does not take " +
                 std::to_string(format.nSamplesPerSec) + " Hz, " +
                 std::to_string(format.wBitsPerSample) + " bits, " +
                 std::to_string(format.nChannels) + " channels");
        return WAVERR_BADFORMAT;
    }
    unsigned buffer = kBufferMicroseconds;
    unsigned period = kPeriodMicroseconds;
    snd_pcm_hw_params_set_buffer_time_near(m_pcm, hw.get(), &buffer, nullptr);
    snd_pcm_hw_params_set_period_time_near(m_pcm, hw.get(), &period, nullptr);
    if (const int err = snd_pcm_hw_params(m_pcm, hw.get()); err < 0) {
        Fail("snd_pcm_hw_params", snd_pcm_name(m_pcm), err);
        return ResultOfAlsaError(err);
    }
    m_frameBytes = format.nBlockAlign;
    m_rate = format.nSamplesPerSec;
    snd_pcm_uframes_t ring = 0;
    snd_pcm_hw_params_get_buffer_size(hw.get(), &ring);
    m_ringFrames = long(ring);
    return MMSYSERR_NOERROR;
}

MMRESULT AlsaCapture::Probe(const std::string& name, const WAVEFORMATEX& format) {
    if (!FormatIsPcm(format))
        return WAVERR_BADFORMAT;
    snd_pcm_t* pcm = nullptr;
    if (const int err = OpenPcm(&pcm, name); err < 0)
        return ResultOfAlsaError(err);
    HwParams hw = NewHwParams();
    MMRESULT result = MMSYSERR_NOERROR;
    if (snd_pcm_hw_params_any(pcm, hw.get()) < 0)
        result = MMSYSERR_NODRIVER;
    else if (!Restrict(pcm, hw.get(), format))
        result = WAVERR_BADFORMAT;
    snd_pcm_close(pcm);
    return result;
}

bool AlsaCapture::Start() {
    snd_pcm_drop(m_pcm);
    int err = snd_pcm_prepare(m_pcm);
    if (err == 0)
        err = snd_pcm_start(m_pcm);
    if (err < 0)
        Fail("snd_pcm_start", snd_pcm_name(m_pcm), err);
    return err == 0;
}

void AlsaCapture::Drop() {
    snd_pcm_drop(m_pcm);
}

bool AlsaCapture::ReadAvailable(std::vector<char>& out) {
    char chunk[16384];
    const snd_pcm_uframes_t chunkFrames = sizeof chunk / m_frameBytes;
    for (;;) {
        const snd_pcm_sframes_t n = snd_pcm_readi(m_pcm, chunk, chunkFrames);
        if (n > 0) {
            out.insert(out.end(), chunk, chunk + n * m_frameBytes);
            continue;
        }
        if (n == 0 || n == -EAGAIN)
            return true;
        if (n == -EPIPE || n == -ESTRPIPE) {
            // The reader fell behind the ring buffer: count it and go on.
            ++m_overruns;
            if (snd_pcm_recover(m_pcm, int(n), 1) == 0 && snd_pcm_start(m_pcm) >= 0)
                continue;
        }
        Fail("snd_pcm_readi", snd_pcm_name(m_pcm), int(n));
        return false;
    }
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
