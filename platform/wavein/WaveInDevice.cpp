// The open wave-in device and its two threads.
#include "platform/wavein/WaveInDevice.h"

#include "platform/Fault.h"
#include "platform/wavein/Diagnostics.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

namespace platform::wavein {
namespace {

// Sound kept for a buffer that is not queued yet; older sound is dropped.
constexpr std::size_t kFifoSeconds = 4;
// A first sample later than this after the start is preceded by silence.
constexpr std::int64_t kLateStartNs = 10'000'000;
// How late the armed fault "snd_pcm_start.late" makes the first sound.
constexpr std::int64_t kInjectedLatenessNs = 500'000'000;
// How long past its own delay a stopped device may take to deliver.
constexpr std::int64_t kStopGraceNs = 250'000'000;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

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

MMRESULT WaveInDevice::Open(const std::string& name, const WAVEFORMATEX& format) {
    const MMRESULT result = m_capture.Open(name, format);
    if (result != MMSYSERR_NOERROR)
        return result;
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0)
        return MMSYSERR_NOMEM;
    m_silence = format.wBitsPerSample == 8 ? char(0x80) : 0;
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
    if (header->dwBufferLength < m_capture.FrameBytes())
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
    if (m_failed || !m_capture.Start()) {
        m_failed = true;
        return MMSYSERR_NODRIVER;
    }
    m_running = true;
    m_awaitFirst = true;
    m_startNs = NowNs();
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
        m_capture.Drop();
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
    return m_capture.Overruns();
}

void WaveInDevice::Wake() {
    if (m_wakeFd < 0)
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(m_wakeFd, &one, sizeof one);
}

// Reader thread: waits on the device (and the wake-up descriptor) and moves
// whatever the device holds into the queue of sound.
void WaveInDevice::ReadLoop() {
    for (;;) {
        std::vector<pollfd> fds;
        int timeoutMs = -1;
        {
            std::lock_guard lock(m_mutex);
            if (m_closing)
                return;
            if (m_running)
                fds = m_capture.PollDescriptors();
            if (m_stopping)
                timeoutMs = int(std::max<std::int64_t>(0, m_stopDeadlineNs - NowNs()) / 1'000'000);
        }
        const std::size_t deviceFds = fds.size();
        fds.push_back(pollfd{m_wakeFd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR)
            return;
        if (fds.back().revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] ssize_t n = read(m_wakeFd, &count, sizeof count);
        }
        fds.pop_back();
        std::lock_guard lock(m_mutex);
        if (m_running && deviceFds > 0 && m_capture.Readable(fds))
            Drain();
        if (m_stopping && NowNs() >= m_stopDeadlineNs)
            FinishInput(); // the device owes sound it does not deliver
    }
}

void WaveInDevice::Drain() {
    std::vector<char> data;
    const bool ok = m_capture.ReadAvailable(data);
    if (m_deafUntilNs && NowNs() < m_deafUntilNs)
        data.clear(); // a device that has not woken up yet
    if (m_stopping) {
        // Only the sound captured before the stop.
        const std::size_t owed = std::size_t(m_stopFrames) * m_capture.FrameBytes();
        data.resize(std::min(data.size(), owed));
        m_stopFrames -= long(data.size() / m_capture.FrameBytes());
    }
    if (!data.empty()) {
        if (m_awaitFirst) {
            // Time before the first sample that the device did not deliver.
            // What the device says it still holds is left out: a sound server
            // that just woke claims a third of a second it never delivers.
            const std::uint64_t frames = data.size() / m_capture.FrameBytes();
            const std::int64_t firstNs =
                NowNs() - std::int64_t(frames * 1'000'000'000ull / m_capture.Rate());
            if (firstNs - m_startNs > kLateStartNs)
                PadSilence(std::uint64_t(firstNs - m_startNs) * m_capture.Rate() /
                           1'000'000'000ull);
            m_awaitFirst = false;
        }
        PushData(std::move(data));
    }
    if (!ok)
        m_failed = true;
    if (!ok || (m_stopping && m_stopFrames <= 0))
        FinishInput();
}

void WaveInDevice::PadSilence(std::uint64_t frames) {
    PushData(std::vector<char>(frames * m_capture.FrameBytes(), m_silence));
}

void WaveInDevice::PushData(std::vector<char> data) {
    if (data.empty())
        return;
    m_fifoBytes += data.size();
    m_fifo.push_back(Item{Kind::Data, std::move(data), 0, 0});
    const std::size_t limit = kFifoSeconds * m_capture.Rate() * m_capture.FrameBytes();
    while (m_fifoBytes > limit && m_fifo.front().kind == Kind::Data) {
        m_fifoBytes -= m_fifo.front().data.size() - m_fifo.front().offset;
        m_fifo.pop_front();
    }
    m_cv.notify_all();
}

// Ends input: the sound captured up to now is still delivered (the device
// may hold some of it a while), the sound after it is not. The marker tells
// the notifier which buffers to give back once that sound is in.
std::uint64_t WaveInDevice::EndInput(Kind kind) {
    const std::uint64_t seq = m_nextSeq++;
    ++m_markers;
    m_pendingMarkers.push_back(Item{kind, {}, 0, seq});
    if (m_running && !m_stopping) {
        m_stopping = true;
        m_stopFrames = std::numeric_limits<long>::max();
        Drain();
        if (m_running && m_awaitFirst) {
            PadSilence(std::uint64_t(NowNs() - m_startNs) * m_capture.Rate() / 1'000'000'000ull);
            FinishInput();
        } else if (m_running) {
            // No more than its ring buffer can hold (see above).
            m_stopFrames = std::min<long>(m_capture.Delay(), m_capture.RingFrames());
            m_stopDeadlineNs = NowNs() +
                               std::int64_t(m_stopFrames) * 1'000'000'000 / m_capture.Rate() +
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
        m_capture.Drop();
    m_running = false;
    m_stopping = false;
    for (Item& marker : m_pendingMarkers)
        m_fifo.push_back(std::move(marker));
    m_pendingMarkers.clear();
    m_cv.notify_all();
}

bool WaveInDevice::CanProgress() const {
    if (m_fifo.empty())
        return false;
    return m_fifo.front().kind != Kind::Data || !m_queue.empty() || m_markers > 0;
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
    Item& item = m_fifo.front();
    if (item.kind == Kind::Data) {
        if (m_queue.empty()) {
            // Sound without a buffer while input ended: nobody takes it.
            m_fifoBytes -= item.data.size() - item.offset;
            m_fifo.pop_front();
            return;
        }
        FillFromFront();
        WAVEHDR* head = m_queue.front();
        // Full when no whole frame fits any more.
        if (head->dwBufferLength - head->dwBytesRecorded < m_capture.FrameBytes())
            GiveBack(lock);
        return;
    }
    const Kind kind = item.kind;
    const std::uint64_t seq = item.seq;
    m_fifo.pop_front();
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

void WaveInDevice::FillFromFront() {
    Item& item = m_fifo.front();
    WAVEHDR* head = m_queue.front();
    const std::size_t room = head->dwBufferLength - head->dwBytesRecorded;
    const std::size_t roomWhole = room - room % m_capture.FrameBytes();
    const std::size_t n = std::min(roomWhole, item.data.size() - item.offset);
    std::memcpy(head->lpData + head->dwBytesRecorded, item.data.data() + item.offset, n);
    head->dwBytesRecorded += DWORD(n);
    item.offset += n;
    m_fifoBytes -= n;
    if (item.offset == item.data.size())
        m_fifo.pop_front();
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
