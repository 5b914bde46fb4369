// CVoiceBase: the recording format, the one sound buffer with the header
// that lends it to the wave-in device, and the result of the last device
// call with its text.
#pragma once

#include "platform/Records.h"
#include "platform/Results.h"

#include <atomic>
#include <mutex>
#include <string>

class CVoiceBase {
public:
    CVoiceBase();
    virtual ~CVoiceBase();
    CVoiceBase(const CVoiceBase&) = delete;
    CVoiceBase& operator=(const CVoiceBase&) = delete;

    void SetFormat(DWORD nSamplesPerSec, WORD wBitsPerSample, WORD nChannels);
    // A buffer of `dwSeconds` seconds in the current format; FALSE when it
    // cannot be allocated (then there is no buffer).
    BOOL AllocBuffer(DWORD dwSeconds);
    void FreeBuffer();
    // The text for a device result; 0 leaves the text as it is. Thread-safe.
    void SetErrorText(MMRESULT nResult);
    // Thread-safe.
    std::string GetErrorText() const;

private:
    // Written from the user-interface and the notification thread; the lock
    // keeps one update from tearing another.
    mutable std::mutex m_textLock;
    std::string m_strWaveError;

public:
    DWORD m_dwBufferSize = 0;
    // Each operation decides on the result of its own call; this is only the
    // last one, whichever thread made it.
    std::atomic<MMRESULT> m_nResult{MMSYSERR_NOERROR};
    LPSTR m_pBuffer = nullptr;
    WAVEHDR m_waveHdr{};
    WAVEFORMATEX m_waveFormat{};
};
