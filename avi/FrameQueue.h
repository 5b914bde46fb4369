// The frames of a recording on their way into its movie: the frame pump
// hands each frame in (copied into a free slot, only the rows in which the
// slot's copy differs from it) or a repeat, and goes on at
// once; a worker thread of the queue's own compresses and writes them in
// the order they came, so that the compressor's time overlaps the next
// grab and the window stays free while a large area records.
//
// A failure the worker meets is kept and given to the next call; what was
// queued after it is not written, so the movie ends with the last frame
// written whole. Finish waits until everything queued is written.
//
// Thread-safety: Push*, Full, Finish and the destructor are for one thread
// (the one that records); the writer runs on the worker, or on that thread
// for a repeat when nothing is queued (never both at once).
#pragma once

#include "platform/Records.h"
#include "platform/Results.h"
#include "platform/vfw/Vfw.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vistrel {

class FrameQueue {
public:
    // Writes one entry at frame index `frame`: `bits` of the frame's size,
    // whose `changed` rows differ from the frame before, or null for a
    // repeat. On failure it returns the result and says why.
    using Writer = std::function<HRESULT(const BYTE* bits, const ChangedRows& changed, LONG frame,
                                         std::string& why)>;

    FrameQueue() = default;
    ~FrameQueue(); // finishes what was queued
    FrameQueue(const FrameQueue&) = delete;
    FrameQueue& operator=(const FrameQueue&) = delete;

    // Starts the worker with `slots` frames of `frame`'s rows each (taken
    // from memory only when first used).
    void Start(const BITMAPINFOHEADER& frame, std::size_t slots, Writer writer);
    bool Running() const { return m_worker.joinable(); }

    // Queues a copy of the frame, waiting for a free slot when every one
    // holds a frame not yet written; or queues a repeat, which needs none
    // (and is written at once, on the caller's thread, when nothing is
    // queued before it). The result is a failure the worker met since the
    // last call (once), or that the repeat met, with its text in `why`;
    // AVIERR_OK otherwise.
    HRESULT PushFrame(const BYTE* bits, const ChangedRows& changed, LONG frame, std::string& why);
    HRESULT PushRepeat(LONG frame, std::string& why);
    // Every slot holds a frame not yet written: a frame now would wait.
    bool Full() const;

    // Waits until everything queued is written and stops the worker. A
    // failure not yet given out is the result, with its text; one given
    // out before is not given again.
    HRESULT Finish(std::string& why);

private:
    struct Entry {
        int slot; // -1: a repeat
        LONG frame;
        ChangedRows changed;
    };
    void Work();
    HRESULT TakeFailure(std::string& why); // under m_mutex
    int FreeSlot() const;                  // under m_mutex; -1 when none
    bool Fill(std::size_t slot, const BYTE* bits, const ChangedRows& changed);

    std::size_t m_frameBytes = 0;
    std::size_t m_rowBytes = 0;
    LONG m_rows = 0;
    bool m_bottomUp = true;
    // Per slot, the rows (top-down) in which its copy differs from the last
    // frame queued; all of them before its first.
    std::vector<ChangedRows> m_stale;
    Writer m_writer;
    std::vector<std::unique_ptr<BYTE[]>> m_slots;
    std::thread m_worker;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Entry> m_entries;   // queued, the first being written
    std::vector<bool> m_slotTaken; // the slot's frame is queued or being written
    bool m_stop = false;
    HRESULT m_failure = AVIERR_OK;
    std::string m_failureText;
    bool m_failureGiven = false;
};

} // namespace vistrel
