// One open wave-in device: a reader thread that keeps ALSA's ring buffer
// drained into a queue of sound, and a notification thread that fills the
// queued buffers from it and gives them back through the notification
// function. The reader waits on nothing but the device, so a slow
// notification never costs sound.
//
// The sound stays true to the clock: from its first sample on, a running
// device's sound is held to real time. What it fails to deliver (an
// overrun, a stall, a device or sound server gone) enters as silence of
// the same length, and what it delivers beyond real time (a device that
// runs fast) is left out, so the sound neither drifts nor grows without
// bound. Sound that the queue cannot keep while no buffer is queued becomes
// silence of its length rather than vanishing. The first such trouble is
// kept, with the sound's time, for Trouble().
#pragma once

#include "platform/wavein/AlsaCapture.h"
#include "platform/wavein/SoundQueue.h"
#include "platform/wavein/WaveIn.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::wavein {

class WaveInDevice {
public:
    WaveInDevice(HWAVEIN self, WAVEINPROC proc, DWORD_PTR instance);
    ~WaveInDevice();
    WaveInDevice(const WaveInDevice&) = delete;
    WaveInDevice& operator=(const WaveInDevice&) = delete;

    // Opens the ALSA device, or the two to mix, and starts both threads
    // (WIM_OPEN follows).
    MMRESULT Open(const std::vector<std::string>& devices, const WAVEFORMATEX& format);
    MMRESULT Prepare(WAVEHDR* header);
    MMRESULT Unprepare(WAVEHDR* header);
    MMRESULT Add(WAVEHDR* header);
    MMRESULT Start();
    MMRESULT Stop();
    MMRESULT Reset();
    // Ends both threads (WIM_CLOSE on the way) unless a buffer is queued.
    MMRESULT Close();
    unsigned Overruns();
    // What went wrong with the sound first, if anything: why, and when (the
    // seconds of sound delivered by then).
    bool Trouble(std::string& reason, double& atSeconds);

private:
    using Kind = SoundQueue::Kind;
    struct PendingMarker {
        Kind kind;
        std::uint64_t seq;
    };

    void ReadLoop();
    void NotifyLoop();
    void Wake();
    // With m_mutex held:
    void Drain();
    void FollowTheClock();
    void LeaveOutLateSound(std::vector<char>& data, std::int64_t allowed);
    void NoteTrouble(const std::string& reason);
    void NoteTrouble(const std::string& reason, std::uint64_t atFrames);
    // Gone, or nothing delivered for a while.
    bool Stalled() const;
    std::int64_t FramesDue() const;
    // `ns` of sound in frames.
    std::int64_t FramesIn(std::int64_t ns) const;
    void FollowDrift(std::int64_t lag);
    void PadSilence(std::uint64_t frames);
    void PadForLateSound(std::int64_t frames);
    void PushData(std::vector<char> data);
    std::uint64_t EndInput(Kind kind);
    void FinishInput();
    bool CanProgress() const;
    void Step(std::unique_lock<std::mutex>& lock);
    void GiveBack(std::unique_lock<std::mutex>& lock);
    void Notify(std::unique_lock<std::mutex>& lock, UINT message, DWORD_PTR param);

    const HWAVEIN m_self;
    const WAVEINPROC m_proc;
    const DWORD_PTR m_instance;

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::unique_ptr<SoundCapture> m_capture;
    bool m_running = false;
    bool m_failed = false;     // the device itself is gone: its time is kept in silence
    bool m_awaitFirst = false; // no sound yet since the last start
    std::int64_t m_startNs = 0;
    std::int64_t m_deafUntilNs = 0;
    std::uint64_t m_runFrames = 0;      // sound pushed since the last start
    std::uint64_t m_totalFrames = 0;    // ...since the device was opened
    std::int64_t m_lateFrames = 0;      // silence put in for sound the device may yet send
    std::int64_t m_lastDataNs = 0;      // when the device last delivered
    std::uint64_t m_lastDataFrames = 0; // ...and where the sound then stood
    bool m_heldBack = false;            // its last read was cut at real time
    std::int64_t m_heldBackSinceNs = 0;
    double m_drift = 0; // frames its clock lags real time by, as followed
    std::int64_t m_driftAtNs = 0;
    bool m_troubled = false;
    std::string m_trouble;
    double m_troubleAt = 0;
    bool m_stopping = false; // input ended, the device still owes sound
    long m_stopFrames = 0;   // frames it owes
    std::int64_t m_stopDeadlineNs = 0;
    std::vector<PendingMarker> m_pendingMarkers; // queued once the owed sound is in
    bool m_closing = false;
    bool m_inFlight = false;
    SoundQueue m_sound;
    std::size_t m_markers = 0;
    std::uint64_t m_nextSeq = 1;
    std::uint64_t m_doneSeq = 0;
    std::deque<WAVEHDR*> m_queue;

    int m_wakeFd = -1;
    std::thread m_reader;
    std::thread m_notifier;
};

} // namespace platform::wavein
