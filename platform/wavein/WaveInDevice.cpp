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
// How late the armed fault "snd_pcm_start.late" makes the first sound.
constexpr std::int64_t kInjectedLatenessNs = 500'000'000;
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
    m_clock = SoundClock(m_capture->Rate());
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
    const std::int64_t startNs = NowNs();
    const bool resumed = m_totalFrames > 0; // it has run before
    if (!m_failed && !m_capture->Start()) {
        m_failed = true;
        if (resumed) // lost while stopped, as a sound server killed during a pause
            NoteTrouble("it could not start again after a pause (" + m_capture->Failure() + ")");
    }
    if (m_failed && !resumed)
        return MMSYSERR_NODRIVER;
    // Lost mid-way, its time goes on being kept, in silence: no sound awaited.
    m_clock.Start(startNs, !m_failed);
    m_running = true;
    if (!m_failed)
        m_deafUntilNs = fault::Hit("snd_pcm_start.late") ? startNs + kInjectedLatenessNs : 0;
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

bool WaveInDevice::Stalled(std::int64_t nowNs) const {
    return m_failed || m_clock.Stalled(nowNs);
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
            timeoutMs = WhatToWaitOn(fds);
        }
        const std::size_t deviceFds = fds.size();
        const int pollError = Wait(fds, timeoutMs);
        std::lock_guard lock(m_mutex);
        if (pollError)
            CannotWait(pollError);
        m_clock.NextTick();
        if (m_running && !m_failed && deviceFds > 0 && m_capture->Readable(fds))
            Drain();
        if (m_running && !m_stopping)
            FollowTheClock();
        if (m_stopping && NowNs() >= m_stopDeadlineNs) {
            // The device owes sound it does not deliver: silence in its place.
            PadSilence(std::max(0L, m_stopFrames));
            FinishInput();
        }
    }
}

// The device's descriptors to wait on in `fds`, and how long to wait.
int WaveInDevice::WhatToWaitOn(std::vector<pollfd>& fds) {
    // A device held back by the clock is left alone for a tick, so one that
    // runs fast is read in steps, not spun on.
    if (m_running && !m_failed && !m_clock.Rests(NowNs()))
        fds = m_capture->PollDescriptors();
    if (m_stopping)
        return int(std::max<std::int64_t>(0, m_stopDeadlineNs - NowNs()) / 1'000'000);
    return m_running ? kClockMs : -1;
}

// Waits on `fds` and the wake-up descriptor, which is left out of `fds`
// again; the error of the wait, or 0.
int WaveInDevice::Wait(std::vector<pollfd>& fds, int timeoutMs) {
    fds.push_back(pollfd{m_wakeFd, POLLIN, 0});
    const bool injected = fault::Hit("poll");
    const int polled = injected ? -1 : poll(fds.data(), fds.size(), timeoutMs);
    const int pollError = injected ? ENOMEM : polled < 0 && errno != EINTR ? errno : 0;
    if (fds.back().revents & POLLIN) {
        std::uint64_t count;
        [[maybe_unused]] ssize_t n = read(m_wakeFd, &count, sizeof count);
    }
    fds.pop_back();
    return pollError;
}

// Nothing can be waited on any more: the device is given up, its time kept
// in silence, and the reader waits on the clock alone.
void WaveInDevice::CannotWait(int pollError) {
    Diagnose(std::string("poll on the sound device: ") + std::strerror(pollError));
    m_failed = true;
    NoteTrouble(std::string("it could not be waited on (") + std::strerror(pollError) + ")");
    std::this_thread::sleep_for(std::chrono::milliseconds(kClockMs));
}

void WaveInDevice::Drain() {
    // Sound late for silence already put in is read too, to be left out.
    const std::int64_t allowed = m_clock.Allowed(NowNs(), m_capture->RingFrames());
    std::vector<char> data;
    bool capped = false;
    const bool ok = m_capture->ReadAvailable(data, allowed + m_clock.LateFrames(), capped);
    if (const std::string trouble = m_capture->TakeTrouble(); !trouble.empty())
        NoteTrouble(trouble);
    LeaveOutLateSound(data, allowed);
    if (m_clock.RunsFast(NowNs(), capped))
        NoteTrouble("it delivers sound faster than real time; the sound beyond it is left out");
    if (m_deafUntilNs && NowNs() < m_deafUntilNs)
        data.clear(); // a device that has not woken up yet
    if (m_stopping) {
        // Only the sound captured before the stop.
        const std::size_t owed = std::size_t(m_stopFrames) * m_capture->FrameBytes();
        data.resize(std::min(data.size(), owed));
        m_stopFrames -= long(data.size() / m_capture->FrameBytes());
    }
    TakeData(std::move(data));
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

// Sound the device delivered, after the silence its first sound brings.
void WaveInDevice::TakeData(std::vector<char> data) {
    if (data.empty())
        return;
    const std::int64_t frames = std::int64_t(data.size() / m_capture->FrameBytes());
    m_lastDataFrames = m_totalFrames + std::uint64_t(frames);
    const SoundClock::First first = m_clock.Delivered(NowNs(), frames);
    if (first.first) {
        Trace("sound device: its first sound came " + std::to_string(first.lateNs / 1'000'000) +
              " ms after the start");
        if (first.said) {
            char late[32];
            std::snprintf(late, sizeof late, "%.1f", double(first.lateNs) / 1e9);
            NoteTrouble(std::string("its sound came ") + late + " s after it was started");
        }
        PadSilence(first.silence);
    }
    PushData(std::move(data));
}

// What the device fails to deliver in time enters as silence.
void WaveInDevice::FollowTheClock() {
    const std::int64_t now = NowNs();
    if (m_clock.AwaitingFirst()) {
        if (!m_clock.GiveUpWaiting(now))
            return;
        NoteTrouble("it delivered no sound at all");
    }
    if (Stalled(now)) {
        NoteTrouble("it stopped delivering sound", m_lastDataFrames);
        PadSilence(m_clock.StallGap(now));
        m_capture->AccountedUntilNow();
        return;
    }
    const std::int64_t missing = m_clock.Gap(now, m_capture->Delay());
    if (missing > 0) {
        Diagnose("sound device: " + std::to_string(missing) +
                 " frames were not delivered; silence takes their place");
        PadSilence(missing);
    }
}

// Late sound is left out of `data`, its oldest part (see SoundClock::LeaveOut).
void WaveInDevice::LeaveOutLateSound(std::vector<char>& data, std::int64_t allowed) {
    const std::int64_t frames = std::int64_t(data.size() / m_capture->FrameBytes());
    const std::int64_t late = m_clock.LeaveOut(frames, allowed);
    if (late == 0)
        return;
    data.erase(data.begin(), data.begin() + long(std::size_t(late) * m_capture->FrameBytes()));
    Diagnose("sound device: " + std::to_string(late) +
             " frames came after silence had taken their place; they are left out");
}

void WaveInDevice::PadSilence(std::int64_t frames) {
    if (frames <= 0)
        return;
    m_clock.Took(frames);
    m_totalFrames += std::uint64_t(frames);
    m_sound.AddSilence(std::size_t(frames) * m_capture->FrameBytes());
    m_cv.notify_all();
}

void WaveInDevice::PushData(std::vector<char> data) {
    if (data.empty())
        return;
    const std::uint64_t frames = data.size() / m_capture->FrameBytes();
    m_clock.Took(std::int64_t(frames));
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
    if (m_running && !m_stopping)
        AwaitOwedSound();
    if (!m_stopping)
        FinishInput();
    Wake();
    return seq;
}

// Input ends at a stop: what the device owes is read as it comes, until
// its time is up.
void WaveInDevice::AwaitOwedSound() {
    m_stopping = true;
    m_stopFrames = std::numeric_limits<long>::max();
    if (!m_failed)
        Drain();
    if (m_running && (m_clock.AwaitingFirst() || Stalled(NowNs()))) {
        // Nothing (more) comes from the device: silence up to the stop.
        PadSilence(std::max<std::int64_t>(0, m_clock.Due(NowNs())));
        FinishInput();
    } else if (m_running) {
        // No more than its ring buffer can hold (see SoundClock::Allowed).
        m_stopFrames = std::min<long>(m_capture->Delay(), m_capture->RingFrames());
        m_stopDeadlineNs = m_clock.StopDeadline(NowNs(), m_stopFrames);
        if (m_stopFrames <= 0)
            FinishInput();
    }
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
