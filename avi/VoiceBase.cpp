// CVoiceBase: format, buffer and device texts.
#include "avi/VoiceBase.h"

#include "platform/kernel/Kernel.h"

namespace {

// Holds the PCM format, the single sound block sized from it, and the text of the last failed
// device result. The format has to be set before the buffer is allocated, because the size is
// worked out at allocation and a later format change leaves an existing block as it was. Only the
// error text is guarded by the lock; format, buffer and header are touched without it.
const char* TextOf(MMRESULT nResult) {
    switch (nResult) {
    case MMSYSERR_BADDEVICEID:
        return "Specified device identifier is out of range.";
    case MMSYSERR_ALLOCATED:
        return "Specified resource is already allocated.";
    case MMSYSERR_NODRIVER:
        return "No device driver is present. ";
    case MMSYSERR_NOMEM:
        return "Unable to allocate or lock memory. ";
    case MMSYSERR_NOTSUPPORTED:
        return "Specified device is synchronous and does not support pausing. ";
    case WAVERR_BADFORMAT:
        return "Attempted to open with an unsupported waveform-audio format.";
    case WAVERR_STILLPLAYING:
        return "The buffer pointed to by the pwh parameter is still in the queue.";
    case WAVERR_UNPREPARED:
        return "The buffer pointed to by the pwh parameter hasn't been prepared. ";
    case WAVERR_SYNC:
        return "The device is synchronous but waveOutOpen was calledwithout using the "
               "WAVE_ALLOWSYNC flag. ";
    default:
        return "Unspecified error";
    }
}

} // namespace

CVoiceBase::CVoiceBase() {
    SetFormat(8000, 8, 1);
}

CVoiceBase::~CVoiceBase() {
    FreeBuffer();
}

void CVoiceBase::SetFormat(DWORD nSamplesPerSec, WORD wBitsPerSample, WORD nChannels) {
    m_waveFormat.cbSize = 0;
    m_waveFormat.wFormatTag = WAVE_FORMAT_PCM;
    m_waveFormat.nSamplesPerSec = nSamplesPerSec;
    m_waveFormat.wBitsPerSample = wBitsPerSample;
    m_waveFormat.nChannels = nChannels;
    // Multiplied before dividing: 2 channels of 16 bits give 32 / 8 = 4 bytes a block.
    m_waveFormat.nBlockAlign = WORD(nChannels * wBitsPerSample / 8);
    m_waveFormat.nAvgBytesPerSec = DWORD(nSamplesPerSec * nChannels * wBitsPerSample / 8);
}

BOOL CVoiceBase::AllocBuffer(DWORD dwSeconds) {
    FreeBuffer();
    // The product is in bits until the division, so it has to fit a DWORD: 8000 Hz, 8 bits, mono
    // for 2 seconds is 128000 / 8 = 16000 bytes, while 44100 Hz, 16 bits, stereo wraps after about
    // 3043 seconds.
    m_dwBufferSize = DWORD(m_waveFormat.nChannels * m_waveFormat.nSamplesPerSec *
                           m_waveFormat.wBitsPerSample * dwSeconds / 8);
    m_pBuffer = static_cast<LPSTR>(GlobalAlloc(GMEM_FIXED, m_dwBufferSize));
    if (!m_pBuffer)
        return FALSE;
    m_waveHdr.lpData = m_pBuffer;
    m_waveHdr.dwBufferLength = m_dwBufferSize;
    m_waveHdr.dwBytesRecorded = 0;
    m_waveHdr.dwUser = 0;
    // Cleared flags mark the header as not prepared, so it must be prepared before it is queued.
    m_waveHdr.dwFlags = 0;
    m_waveHdr.lpNext = nullptr;
    m_waveHdr.reserved = 0;
    return TRUE;
}

void CVoiceBase::FreeBuffer() {
    if (m_pBuffer)
        GlobalFree(m_pBuffer);
    // Nulled so that a repeated call, as from AllocBuffer and then the destructor, does not free
    // the block twice.
    m_pBuffer = nullptr;
}

void CVoiceBase::SetErrorText(MMRESULT nResult) {
    if (nResult == MMSYSERR_NOERROR)
        return;
    std::lock_guard lock(m_textLock);
    m_strWaveError = TextOf(nResult);
}

std::string CVoiceBase::GetErrorText() const {
    std::lock_guard lock(m_textLock);
    return m_strWaveError;
}
