// The frames of a recording on their way into its movie.
#include "avi/FrameQueue.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace vistrel {

// Hands frames from the recording thread to one worker thread through a fixed set of reusable
// buffers and an ordered list of entries. PushFrame claims a slot, fills it and queues its index.
// Work passes entries to the writer in turn and frees each slot afterwards. One mutex guards the
// list, the slot flags and the failure, and one condition variable signals every change. Start
// must come before the pushes; destruction drains the queue and drops any failure text.
FrameQueue::~FrameQueue() {
    std::string ignored;
    Finish(ignored);
}

namespace {

bool Empty(const ChangedRows& rows) {
    return rows.first >= rows.end;
}

// The rows of both, and those between.
ChangedRows Spanning(const ChangedRows& a, const ChangedRows& b) {
    if (Empty(a))
        return b;
    if (Empty(b))
        return a;
    return {std::min(a.first, b.first), std::max(a.end, b.end)};
}

} // namespace

void FrameQueue::Start(const BITMAPINFOHEADER& frame, std::size_t slots, Writer writer) {
    std::string ignored;
    Finish(ignored); // a queue of a recording before
    m_frameBytes = frame.biSizeImage;
    m_rows = frame.biHeight < 0 ? -frame.biHeight : frame.biHeight;
    m_bottomUp = frame.biHeight > 0;
    m_rowBytes = m_rows > 0 ? m_frameBytes / std::size_t(m_rows) : 0;
    m_stale.assign(slots, ChangedRows{});
    m_writer = std::move(writer);
    m_slots.clear();
    m_slots.resize(slots);
    m_slotTaken.assign(slots, false);
    m_entries.clear();
    m_stop = false;
    m_failure = AVIERR_OK;
    m_failureText.clear();
    m_failureGiven = false;
    m_worker = std::thread([this] { Work(); });
}

HRESULT FrameQueue::PushFrame(const BYTE* bits, const ChangedRows& changed, LONG frame,
                              std::string& why) {
    std::unique_lock lock(m_mutex);
    int slot = -1;
    m_changed.wait(lock, [&] { return m_failure != AVIERR_OK || (slot = FreeSlot()) >= 0; });
    if (m_failure != AVIERR_OK)
        return TakeFailure(why);
    m_slotTaken[std::size_t(slot)] = true;
    lock.unlock();
    // The copy is made outside the lock: the worker writes the frames before.
    const bool filled = Fill(std::size_t(slot), bits, changed);
    lock.lock();
    if (!filled) {
        m_slotTaken[std::size_t(slot)] = false;
        return AVIERR_MEMORY;
    }
    m_entries.push_back({slot, frame, changed});
    m_changed.notify_all();
    return AVIERR_OK;
}

HRESULT FrameQueue::PushRepeat(LONG frame, std::string& why) {
    std::lock_guard lock(m_mutex);
    if (m_failure != AVIERR_OK)
        return TakeFailure(why);
    if (m_entries.empty() && Running()) {
        // Nothing is queued, so the worker writes nothing: waking it for an
        // empty chunk would cost more than writing the chunk here (a still
        // screen is mostly repeats). Under the lock, so it takes nothing
        // meanwhile.
        std::string failure;
        const HRESULT hr = m_writer(nullptr, ChangedRows{}, frame, failure);
        if (hr != AVIERR_OK) {
            m_failure = hr;
            m_failureText = failure;
            return TakeFailure(why);
        }
        return AVIERR_OK;
    }
    m_entries.push_back({-1, frame, {}});
    m_changed.notify_all();
    return AVIERR_OK;
}

bool FrameQueue::Full() const {
    std::lock_guard lock(m_mutex);
    return Running() && FreeSlot() < 0;
}

HRESULT FrameQueue::Finish(std::string& why) {
    if (!m_worker.joinable())
        return AVIERR_OK;
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so the worker cannot miss it between testing its condition and going
        // to sleep.
        m_stop = true;
    }
    m_changed.notify_all();
    m_worker.join();
    std::lock_guard lock(m_mutex);
    return m_failureGiven ? AVIERR_OK : TakeFailure(why);
}

// Writes what comes, in order; after a failure the rest is let go unwritten.
void FrameQueue::Work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stop || !m_entries.empty(); });
        if (m_entries.empty())
            return; // stopped, and everything is written
        const Entry entry = m_entries.front();
        if (m_failure == AVIERR_OK) {
            const BYTE* bits = entry.slot < 0 ? nullptr : m_slots[std::size_t(entry.slot)].get();
            lock.unlock();
            std::string why;
            const HRESULT hr = m_writer(bits, entry.changed, entry.frame, why);
            lock.lock();
            if (hr != AVIERR_OK) {
                m_failure = hr;
                m_failureText = why;
            }
        }
        m_entries.pop_front();
        if (entry.slot >= 0)
            m_slotTaken[std::size_t(entry.slot)] = false;
        m_changed.notify_all();
    }
}

HRESULT FrameQueue::TakeFailure(std::string& why) {
    // Later calls get the same code, but why is left untouched.
    if (m_failure == AVIERR_OK || m_failureGiven)
        return m_failure;
    m_failureGiven = true;
    why = m_failureText;
    return m_failure;
}

// Brings the slot's copy up to `bits`, of which only the `changed` rows
// differ from the frame queued before: the rows the slot missed since its
// last frame, and these. Every other slot misses these from now on.
bool FrameQueue::Fill(std::size_t slot, const BYTE* bits, const ChangedRows& changed) {
    std::unique_ptr<BYTE[]>& buffer = m_slots[slot];
    if (!buffer)
        buffer.reset(new (std::nothrow) BYTE[m_frameBytes]);
    if (!buffer)
        return false;
    for (ChangedRows& stale : m_stale)
        stale = Spanning(stale, changed);
    const ChangedRows missed = std::exchange(m_stale[slot], ChangedRows{0, 0});
    // Rows that do not make up the frame exactly are not rows to go by.
    if (m_rowBytes * std::size_t(m_rows) != m_frameBytes) {
        std::memcpy(buffer.get(), bits, m_frameBytes);
        return true;
    }
    const LONG first = std::clamp<LONG>(missed.first, 0, m_rows);
    const LONG end = std::clamp<LONG>(missed.end, first, m_rows);
    // A bottom-up frame holds its top row last.
    const std::size_t from = std::size_t(m_bottomUp ? m_rows - end : first) * m_rowBytes;
    std::memcpy(buffer.get() + from, bits + from, std::size_t(end - first) * m_rowBytes);
    return true;
}

int FrameQueue::FreeSlot() const {
    // The lowest free index wins: with 0 and 2 taken it returns 1, so high slots may never need a
    // buffer.
    for (std::size_t i = 0; i < m_slotTaken.size(); ++i)
        if (!m_slotTaken[i])
            return int(i);
    return -1;
}

} // namespace vistrel
