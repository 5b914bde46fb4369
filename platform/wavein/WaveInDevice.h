// One open wave-in device: a reader thread that keeps ALSA's ring buffer
// drained into a queue of sound, and a notification thread that fills the
// queued buffers from it and gives them back through the notification
// function. The reader waits on nothing but the device, so a slow
// notification never costs sound.
//
// The sound stays true to the clock: from its first sample on, a running
// device's sound is held to real time (SoundClock decides how). What it
// fails to deliver (an overrun, a stall, a device or sound server gone)
// enters as silence of the same length, and what it delivers beyond real
// time (a device that runs fast) is left out, so the sound neither drifts
// nor grows without bound. Sound that the queue cannot keep while no buffer
// is queued becomes silence of its length rather than vanishing. The first
// such trouble is kept, with the sound's time, for Trouble().
#pragma once

#include "platform/wavein/AlsaCapture.h"
#include "platform/wavein/SoundClock.h"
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
    int Wait(std::vector<pollfd>& fds, int timeoutMs);
    void NotifyLoop();
    void Wake();
    // With m_mutex held:
    int WhatToWaitOn(std::vector<pollfd>& fds);
    void CannotWait(int pollError);
    void Drain();
    void TakeData(std::vector<char> data);
    void FollowTheClock();
    void LeaveOutLateSound(std::vector<char>& data, std::int64_t allowed);
    void NoteTrouble(const std::string& reason);
    void NoteTrouble(const std::string& reason, std::uint64_t atFrames);
    // Gone, or nothing delivered for a while.
    bool Stalled(std::int64_t nowNs) const;
    void PadSilence(std::int64_t frames);
    void PushData(std::vector<char> data);
    std::uint64_t EndInput(Kind kind);
    void AwaitOwedSound();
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
    bool m_failed = false; // the device itself is gone: its time is kept in silence
    SoundClock m_clock;    // the sound since the last start against real time
    std::int64_t m_deafUntilNs = 0;
    std::uint64_t m_totalFrames = 0;    // sound pushed since the device was opened
    std::uint64_t m_lastDataFrames = 0; // where it stood when the device last delivered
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
