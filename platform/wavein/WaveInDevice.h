// One open wave-in device: a reader thread that keeps ALSA's ring buffer
// drained into a queue of sound, and a notification thread that fills the
// queued buffers from it and gives them back through the notification
// function. The reader waits on nothing but the device, so a slow
// notification never costs sound.
#pragma once

#include "platform/wavein/AlsaCapture.h"
#include "platform/wavein/WaveIn.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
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

    // Opens the ALSA device and starts both threads (WIM_OPEN follows).
    MMRESULT Open(const std::string& name, const WAVEFORMATEX& format);
    MMRESULT Prepare(WAVEHDR* header);
    MMRESULT Unprepare(WAVEHDR* header);
    MMRESULT Add(WAVEHDR* header);
    MMRESULT Start();
    MMRESULT Stop();
    MMRESULT Reset();
    // Ends both threads (WIM_CLOSE on the way) unless a buffer is queued.
    MMRESULT Close();
    unsigned Overruns();

private:
    enum class Kind { Data, Flush, Reset };
    struct Item {
        Kind kind = Kind::Data;
        std::vector<char> data;
        std::size_t offset = 0;
        std::uint64_t seq = 0;
    };

    void ReadLoop();
    void NotifyLoop();
    void Wake();
    // With m_mutex held:
    void Drain();
    void PadSilence(std::uint64_t frames);
    void PushData(std::vector<char> data);
    std::uint64_t EndInput(Kind kind);
    void FinishInput();
    bool CanProgress() const;
    void Step(std::unique_lock<std::mutex>& lock);
    void FillFromFront();
    void GiveBack(std::unique_lock<std::mutex>& lock);
    void Notify(std::unique_lock<std::mutex>& lock, UINT message, DWORD_PTR param);

    const HWAVEIN m_self;
    const WAVEINPROC m_proc;
    const DWORD_PTR m_instance;

    std::mutex m_mutex;
    std::condition_variable m_cv;
    AlsaCapture m_capture;
    char m_silence = 0;
    bool m_running = false;
    bool m_failed = false;
    bool m_awaitFirst = false; // no sound yet since the last start
    std::int64_t m_startNs = 0;
    std::int64_t m_deafUntilNs = 0;
    bool m_stopping = false; // input ended, the device still owes sound
    long m_stopFrames = 0;   // frames it owes
    std::int64_t m_stopDeadlineNs = 0;
    std::vector<Item> m_pendingMarkers; // pushed once the owed sound is in
    bool m_closing = false;
    bool m_inFlight = false;
    std::deque<Item> m_fifo;
    std::size_t m_fifoBytes = 0;
    std::size_t m_markers = 0;
    std::uint64_t m_nextSeq = 1;
    std::uint64_t m_doneSeq = 0;
    std::deque<WAVEHDR*> m_queue;

    int m_wakeFd = -1;
    std::thread m_reader;
    std::thread m_notifier;
};

} // namespace platform::wavein
