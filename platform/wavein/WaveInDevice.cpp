// The open wave-in device and its two threads.
#include "platform/wavein/WaveInDevice.h"

#include "platform/wavein/MixedCapture.h"

#include "platform/Fault.h"
#include "platform/wavein/Diagnostics.h"
#include "platform/wavein/SteadyClock.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>

namespace platform::wavein {
namespace {

// Sound kept for a buffer that is not queued yet; older sound is dropped.
constexpr std::size_t kFifoSeconds = 4;
// A first sample later than this after the start is preceded by silence...
constexpr std::int64_t kLateStartNs = 1'000'000;
// ...and later than this, the sound missed is said: a device that is
// awake (it was warmed up as it opened) delivers within a few periods.
constexpr std::int64_t kLateSaidNs = 300'000'000;
// How late the armed fault "snd_pcm_start.late" makes the first sound.
constexpr std::int64_t kInjectedLatenessNs = 500'000'000;
// How long past its own delay a stopped device may take to deliver.
constexpr std::int64_t kStopGraceNs = 250'000'000;
// How far a running device's sound may stray from real time before its
// time is kept by silence (behind) or its excess left out (ahead): a sound
// server delivers in bursts, late but never early. Beyond that a sound
// card's own clock may differ from the system's a little: the lag it builds
// up slowly is followed (the movie's rate follows the sound, so that
// difference stays), no faster than kDriftPercent, so sound lost at once
// still shows as a step.
constexpr std::int64_t kBehindNs = 300'000'000;
constexpr std::int64_t kAheadNs = 50'000'000;
constexpr double kDriftPercent = 1;
// A running device silent this long has stopped; this long without its
// first sound, it is in trouble.
constexpr std::int64_t kStalledNs = 1'000'000'000;
constexpr std::int64_t kFirstSoundNs = 5'000'000'000;
// Held back by the clock this long on end, a device runs fast.
constexpr std::int64_t kFastNs = 1'000'000'000;
// How often the reader looks at the clock while input runs.
constexpr int kClockMs = 50;

} // namespace

WaveInDevice::WaveInDevice(HWAVEIN self, WAVEINPROC proc, DWORD_PTR instance)
    : m_self(self), m_proc(proc), m_instance(instance) {}

WaveInDevice::~WaveInDevice() {
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
        m_cv.notify_all();
    }
    Wake();
    if (m_notifier.joinable())
        m_notifier.join();
    if (m_reader.joinable())
        m_reader.join();
    if (m_wakeFd >= 0)
        close(m_wakeFd);
}

MMRESULT WaveInDevice::Open(const std::vector<std::string>& devices, const WAVEFORMATEX& format) {
    MMRESULT result = MMSYSERR_NOERROR;
    if (devices.size() == 2) {
        auto mix = std::make_unique<MixedCapture>();
        result = mix->Open(devices[0], devices[1], format);
        m_capture = std::move(mix);
    } else {
        auto one = std::make_unique<AlsaCapture>();
        result = devices.empty() ? MMSYSERR_BADDEVICEID : one->Open(devices[0], format);
        m_capture = std::move(one);
    }
    if (result != MMSYSERR_NOERROR)
        return result;
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0)
        return MMSYSERR_NOMEM;
    m_sound.SetFormat(m_capture->FrameBytes(), format.wBitsPerSample == 8 ? char(0x80) : 0);
    m_reader = std::thread(&WaveInDevice::ReadLoop, this);
    m_notifier = std::thread(&WaveInDevice::NotifyLoop, this);
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::Prepare(WAVEHDR* header) {
    std::lock_guard lock(m_mutex);
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::Unprepare(WAVEHDR* header) {
    std::lock_guard lock(m_mutex);
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::Add(WAVEHDR* header) {
    std::lock_guard lock(m_mutex);
    if (!(header->dwFlags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    if (header->dwBufferLength < m_capture->FrameBytes())
        return MMSYSERR_INVALPARAM;
    header->dwBytesRecorded = 0;
    header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    m_queue.push_back(header);
    m_cv.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::Start() {
    std::lock_guard lock(m_mutex);
    if (m_stopping)
        FinishInput(); // the last stretch before a quick restart is not waited for
    if (m_running)
        return MMSYSERR_NOERROR;
    m_startNs = NowNs();
    m_runFrames = 0;
    m_lateFrames = 0;
    m_drift = 0;
    m_driftAtNs = m_startNs;
    const bool resumed = m_totalFrames > 0; // it has run before
    if (!m_failed && !m_capture->Start()) {
        m_failed = true;
        if (resumed) // lost while stopped, as a sound server killed during a pause
            NoteTrouble("it could not start again after a pause (" + m_capture->Failure() + ")");
    }
    if (m_failed) {
        if (!resumed)
            return MMSYSERR_NODRIVER;
        // Lost mid-way: its time goes on being kept, in silence.
        m_running = true;
        m_awaitFirst = false;
        Wake();
        return MMSYSERR_NOERROR;
    }
    m_running = true;
    m_awaitFirst = true;
    m_lastDataNs = m_startNs;
    m_deafUntilNs = fault::Hit("snd_pcm_start.late") ? m_startNs + kInjectedLatenessNs : 0;
    Wake();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::Stop() {
    std::lock_guard lock(m_mutex);
    if (m_running)
        EndInput(Kind::Flush);
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::Reset() {
    std::unique_lock lock(m_mutex);
    const std::uint64_t seq = EndInput(Kind::Reset);
    if (std::this_thread::get_id() != m_notifier.get_id())
        m_cv.wait(lock, [&] { return m_doneSeq >= seq; });
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::Close() {
    std::unique_lock lock(m_mutex);
    if (std::this_thread::get_id() == m_notifier.get_id())
        return MMSYSERR_ERROR; // a device cannot be closed from its own notification
    m_cv.wait(lock, [&] { return !m_inFlight && m_markers == 0; });
    if (!m_queue.empty())
        return WAVERR_STILLPLAYING;
    if (m_running)
        m_capture->Drop();
    m_running = false;
    m_closing = true;
    m_cv.notify_all();
    lock.unlock();
    Wake();
    m_notifier.join(); // WIM_CLOSE is its last notification
    m_reader.join();
    return MMSYSERR_NOERROR;
}

unsigned WaveInDevice::Overruns() {
    std::lock_guard lock(m_mutex);
    return m_capture->Overruns();
}

bool WaveInDevice::Trouble(std::string& reason, double& atSeconds) {
    std::lock_guard lock(m_mutex);
    reason = m_trouble;
    atSeconds = m_troubleAt;
    return m_troubled;
}

void WaveInDevice::NoteTrouble(const std::string& reason) {
    NoteTrouble(reason, m_totalFrames);
}

void WaveInDevice::NoteTrouble(const std::string& reason, std::uint64_t atFrames) {
    if (m_troubled)
        return;
    m_troubled = true;
    m_trouble = reason;
    m_troubleAt = double(atFrames) / m_capture->Rate();
    Diagnose("sound device: " + reason);
}

// Frames that real time has brought since the start and that were not
// pushed yet (negative: pushed ahead of real time).
std::int64_t WaveInDevice::FramesDue() const {
    const std::int64_t frames =
        (NowNs() - m_startNs) * std::int64_t(m_capture->Rate()) / 1'000'000'000;
    return frames - std::int64_t(m_runFrames);
}

std::int64_t WaveInDevice::FramesIn(std::int64_t ns) const {
    return std::int64_t(m_capture->Rate()) * ns / 1'000'000'000;
}

// The lag a drifting clock has built up, followed no faster than a clock
// can drift.
void WaveInDevice::FollowDrift(std::int64_t lag) {
    const std::int64_t now = NowNs();
    const double most = m_capture->Rate() * kDriftPercent / 100 * double(now - m_driftAtNs) / 1e9;
    m_drift += std::clamp(double(lag) - m_drift, -most, most);
    m_driftAtNs = now;
}

bool WaveInDevice::Stalled() const {
    return m_failed || NowNs() - m_lastDataNs > kStalledNs;
}

void WaveInDevice::Wake() {
    if (m_wakeFd < 0)
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(m_wakeFd, &one, sizeof one);
}

// Reader thread: waits on the device (and the wake-up descriptor, and the
// clock while input runs) and moves whatever the device holds, no more than
// real time allows, into the queue of sound.
void WaveInDevice::ReadLoop() {
    for (;;) {
        std::vector<pollfd> fds;
        int timeoutMs = -1;
        {
            std::lock_guard lock(m_mutex);
            if (m_closing)
                return;
            // A device held back by the clock is left alone for a tick, so
            // one that runs fast is read in steps, not spun on.
            const bool ahead =
                !m_awaitFirst &&
                (m_heldBack || FramesDue() < -FramesIn(kAheadNs) +
                                                 std::min<std::int64_t>(0, std::int64_t(m_drift)));
            if (m_running && !m_failed && !ahead)
                fds = m_capture->PollDescriptors();
            if (m_running)
                timeoutMs = kClockMs;
            if (m_stopping)
                timeoutMs = int(std::max<std::int64_t>(0, m_stopDeadlineNs - NowNs()) / 1'000'000);
        }
        const std::size_t deviceFds = fds.size();
        fds.push_back(pollfd{m_wakeFd, POLLIN, 0});
        const bool injected = fault::Hit("poll");
        const int polled = injected ? -1 : poll(fds.data(), fds.size(), timeoutMs);
        const int pollError = injected ? ENOMEM : polled < 0 && errno != EINTR ? errno : 0;
        if (fds.back().revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] ssize_t n = read(m_wakeFd, &count, sizeof count);
        }
        fds.pop_back();
        std::lock_guard lock(m_mutex);
        if (pollError) {
            // Nothing can be waited on any more: the device is given up, its
            // time kept in silence, and the reader waits on the clock alone.
            Diagnose(std::string("poll on the sound device: ") + std::strerror(pollError));
            m_failed = true;
            NoteTrouble(std::string("it could not be waited on (") + std::strerror(pollError) +
                        ")");
            std::this_thread::sleep_for(std::chrono::milliseconds(kClockMs));
        }
        m_heldBack = false;
        if (m_running && !m_failed && deviceFds > 0 && m_capture->Readable(fds))
            Drain();
        if (m_running && !m_stopping)
            FollowTheClock();
        if (m_stopping && NowNs() >= m_stopDeadlineNs) {
            // The device owes sound it does not deliver: silence in its place.
            PadSilence(std::uint64_t(std::max(0L, m_stopFrames)));
            FinishInput();
        }
    }
}

void WaveInDevice::Drain() {
    std::vector<char> data;
    // Never more than real time allows: a device that runs fast is held to
    // the clock. The first read, which sets the clock, takes no more than the
    // ring buffer holds.
    const std::int64_t allowed = std::max<std::int64_t>(
        0, m_awaitFirst ? std::int64_t(m_capture->RingFrames())
                        : FramesDue() + FramesIn(kAheadNs) -
                              std::min<std::int64_t>(0, std::int64_t(m_drift)));
    bool capped = false;
    // Sound late for silence already put in is read too, to be left out.
    const bool ok = m_capture->ReadAvailable(data, allowed + m_lateFrames, capped);
    if (const std::string trouble = m_capture->TakeTrouble(); !trouble.empty())
        NoteTrouble(trouble);
    LeaveOutLateSound(data, allowed);
    // Held back for a whole second on end: no burst of a sound server, a
    // device that runs fast.
    m_heldBack = capped && !m_awaitFirst;
    if (!m_heldBack)
        m_heldBackSinceNs = 0;
    else if (m_heldBackSinceNs == 0)
        m_heldBackSinceNs = NowNs();
    else if (NowNs() - m_heldBackSinceNs > kFastNs)
        NoteTrouble("it delivers sound faster than real time; the sound beyond it is left out");
    if (m_deafUntilNs && NowNs() < m_deafUntilNs)
        data.clear(); // a device that has not woken up yet
    if (m_stopping) {
        // Only the sound captured before the stop.
        const std::size_t owed = std::size_t(m_stopFrames) * m_capture->FrameBytes();
        data.resize(std::min(data.size(), owed));
        m_stopFrames -= long(data.size() / m_capture->FrameBytes());
    }
    if (!data.empty()) {
        m_lastDataNs = NowNs();
        m_lastDataFrames = m_totalFrames + data.size() / m_capture->FrameBytes();
        if (m_awaitFirst) {
            // Time before the first sample that the device did not deliver.
            // What the device says it still holds is left out: a sound server
            // that just woke claims a third of a second it never delivers.
            const std::uint64_t frames = data.size() / m_capture->FrameBytes();
            const std::int64_t firstNs =
                NowNs() - std::int64_t(frames * 1'000'000'000ull / m_capture->Rate());
            const std::int64_t lateNs = firstNs - m_startNs;
            Trace("sound device: its first sound came " + std::to_string(lateNs / 1'000'000) +
                  " ms after the start");
            if (lateNs > kLateSaidNs) {
                char late[32];
                std::snprintf(late, sizeof late, "%.1f", double(lateNs) / 1e9);
                NoteTrouble(std::string("its sound came ") + late + " s after it was started");
            }
            if (lateNs > kLateStartNs)
                PadSilence(std::uint64_t(lateNs) * m_capture->Rate() / 1'000'000'000ull);
            m_awaitFirst = false;
        }
        PushData(std::move(data));
    }
    if (!ok) {
        // Gone (a sound server killed, a device unplugged): its time is kept
        // in silence until the input ends.
        m_failed = true;
        NoteTrouble("it stopped delivering sound (" + m_capture->Failure() + ")", m_lastDataFrames);
        if (m_stopping)
            FinishInput();
    }
    if (m_stopping && m_stopFrames <= 0)
        FinishInput();
}

// Sound the device failed to deliver in time (an overrun, a stall, a device
// gone) enters as silence of its length, so later sound stays in its place.
void WaveInDevice::FollowTheClock() {
    const std::int64_t now = NowNs();
    if (m_awaitFirst) {
        if (now - m_startNs < kFirstSoundNs)
            return; // a sound server may take a while to wake
        NoteTrouble("it delivered no sound at all");
        m_awaitFirst = false;
    }
    if (Stalled()) {
        // Whatever it claims to hold never comes: silence up to now.
        NoteTrouble("it stopped delivering sound", m_lastDataFrames);
        PadForLateSound(std::max<std::int64_t>(0, FramesDue()));
        m_capture->AccountedUntilNow();
        return;
    }
    const std::int64_t lag = FramesDue() - m_capture->Delay();
    FollowDrift(lag);
    const std::int64_t missing = lag - std::max<std::int64_t>(0, std::int64_t(m_drift));
    if (missing > FramesIn(kBehindNs)) {
        Diagnose("sound device: " + std::to_string(missing) +
                 " frames were not delivered; silence takes their place");
        PadForLateSound(missing);
    }
}

// Silence for sound the running device did not deliver in time, which it
// may still send late.
void WaveInDevice::PadForLateSound(std::int64_t frames) {
    PadSilence(std::uint64_t(frames));
    m_lateFrames += frames;
}

// Sound that comes beyond real time after silence took the place of the
// sound not delivered (a sound server that froze and then sends what it
// held) is late: its oldest part, up to the silence put in, is left out, so
// that the sound after it is not late too.
void WaveInDevice::LeaveOutLateSound(std::vector<char>& data, std::int64_t allowed) {
    const std::int64_t frames = std::int64_t(data.size() / m_capture->FrameBytes());
    const std::int64_t late = std::min(m_lateFrames, frames - allowed);
    if (late <= 0)
        return;
    data.erase(data.begin(), data.begin() + long(std::size_t(late) * m_capture->FrameBytes()));
    m_lateFrames -= late;
    Diagnose("sound device: " + std::to_string(late) +
             " frames came after silence had taken their place; they are left out");
}

void WaveInDevice::PadSilence(std::uint64_t frames) {
    if (frames == 0)
        return;
    m_runFrames += frames;
    m_totalFrames += frames;
    m_sound.AddSilence(std::size_t(frames) * m_capture->FrameBytes());
    m_cv.notify_all();
}

void WaveInDevice::PushData(std::vector<char> data) {
    if (data.empty())
        return;
    const std::uint64_t frames = data.size() / m_capture->FrameBytes();
    m_runFrames += frames;
    m_totalFrames += frames;
    // Sound nobody has a buffer for yet is kept only so long.
    m_sound.AddData(std::move(data), kFifoSeconds * m_capture->Rate() * m_capture->FrameBytes());
    m_cv.notify_all();
}

// Ends input: the sound captured up to now is still delivered (the device
// may hold some of it a while), the sound after it is not. The marker tells
// the notifier which buffers to give back once that sound is in.
std::uint64_t WaveInDevice::EndInput(Kind kind) {
    const std::uint64_t seq = m_nextSeq++;
    ++m_markers;
    m_pendingMarkers.push_back(PendingMarker{kind, seq});
    if (m_running && !m_stopping) {
        m_stopping = true;
        m_stopFrames = std::numeric_limits<long>::max();
        if (!m_failed)
            Drain();
        if (m_running && (m_awaitFirst || Stalled())) {
            // Nothing (more) comes from the device: silence up to the stop.
            PadSilence(std::uint64_t(std::max<std::int64_t>(0, FramesDue())));
            FinishInput();
        } else if (m_running) {
            // No more than its ring buffer can hold (see above).
            m_stopFrames = std::min<long>(m_capture->Delay(), m_capture->RingFrames());
            m_stopDeadlineNs = NowNs() +
                               std::int64_t(m_stopFrames) * 1'000'000'000 / m_capture->Rate() +
                               kStopGraceNs;
            if (m_stopFrames <= 0)
                FinishInput();
        }
    }
    if (!m_stopping)
        FinishInput();
    Wake();
    return seq;
}

void WaveInDevice::FinishInput() {
    if (m_running)
        m_capture->Drop();
    m_running = false;
    m_stopping = false;
    for (const PendingMarker& marker : m_pendingMarkers)
        m_sound.AddMarker(marker.kind, marker.seq);
    m_pendingMarkers.clear();
    m_cv.notify_all();
}

bool WaveInDevice::CanProgress() const {
    if (m_sound.Empty())
        return false;
    return !m_sound.FrontIsSound() || !m_queue.empty() || m_markers > 0;
}

// Notification thread: fills the head buffer from the queue of sound and
// gives buffers back when full or when input ended.
void WaveInDevice::NotifyLoop() {
    std::unique_lock lock(m_mutex);
    Notify(lock, WIM_OPEN, 0);
    for (;;) {
        m_cv.wait(lock, [&] { return m_closing || CanProgress(); });
        if (!CanProgress())
            break;
        Step(lock);
    }
    Notify(lock, WIM_CLOSE, 0);
}

void WaveInDevice::Step(std::unique_lock<std::mutex>& lock) {
    if (m_sound.FrontIsSound()) {
        if (m_queue.empty()) {
            // Sound without a buffer while input ended: nobody takes it.
            m_sound.DropFront();
            return;
        }
        WAVEHDR* head = m_queue.front();
        m_sound.FillFrom(*head);
        // Full when no whole frame fits any more.
        if (head->dwBufferLength - head->dwBytesRecorded < m_capture->FrameBytes())
            GiveBack(lock);
        return;
    }
    std::uint64_t seq = 0;
    const Kind kind = m_sound.PopMarker(seq);
    if (kind == Kind::Flush) {
        if (!m_queue.empty() && m_queue.front()->dwBytesRecorded > 0)
            GiveBack(lock);
    } else {
        // Only the buffers queued now: a notification may queue its buffer again.
        for (std::size_t n = m_queue.size(); n > 0 && !m_queue.empty(); --n)
            GiveBack(lock);
    }
    --m_markers;
    m_doneSeq = seq;
    m_cv.notify_all();
}

void WaveInDevice::GiveBack(std::unique_lock<std::mutex>& lock) {
    WAVEHDR* head = m_queue.front();
    m_queue.pop_front();
    head->dwFlags = (head->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    Notify(lock, WIM_DATA, reinterpret_cast<DWORD_PTR>(head));
}

void WaveInDevice::Notify(std::unique_lock<std::mutex>& lock, UINT message, DWORD_PTR param) {
    if (!m_proc)
        return;
    m_inFlight = true;
    lock.unlock();
    m_proc(m_self, message, m_instance, param, 0);
    lock.lock();
    m_inFlight = false;
    m_cv.notify_all();
}

} // namespace platform::wavein
