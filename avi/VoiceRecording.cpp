// CVoiceRecording: the device and its buffer cycle.
#include "avi/VoiceRecording.h"

CVoiceRecording::CVoiceRecording(vistrel::SoundSink* sink) : m_sink(sink) {}

CVoiceRecording::~CVoiceRecording() {
    if (IsOpen())
        Close();
}

BOOL CVoiceRecording::Open() {
    if (IsOpen())
        return FALSE;
    HWAVEIN hWaveIn = nullptr;
    const MMRESULT nResult =
        waveInOpen(&hWaveIn, WAVE_MAPPER, &m_waveFormat, reinterpret_cast<DWORD_PTR>(&WaveInProc),
                   reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
    m_nResult = nResult;
    SetErrorText(nResult);
    m_hWaveIn = nResult == MMSYSERR_NOERROR ? hWaveIn : nullptr;
    return nResult == MMSYSERR_NOERROR;
}

BOOL CVoiceRecording::Start() {
    const HWAVEIN hWaveIn = m_hWaveIn;
    MMRESULT nResult = waveInPrepareHeader(hWaveIn, &m_waveHdr, sizeof(WAVEHDR));
    m_nResult = nResult;
    SetErrorText(nResult);
    if (nResult != MMSYSERR_NOERROR)
        return FALSE;
    nResult = waveInAddBuffer(hWaveIn, &m_waveHdr, sizeof(WAVEHDR));
    m_nResult = nResult;
    SetErrorText(nResult);
    if (nResult != MMSYSERR_NOERROR)
        return FALSE;
    nResult = waveInStart(hWaveIn);
    m_nResult = nResult;
    SetErrorText(nResult);
    return nResult == MMSYSERR_NOERROR;
}

BOOL CVoiceRecording::Close() {
    const HWAVEIN hWaveIn = m_hWaveIn;
    // The device gives the buffer back first, so its last sound is handed on;
    // then notifications are stale and the buffer they queued again is taken
    // back, since a device holding a buffer refuses to close.
    waveInReset(hWaveIn);
    m_hWaveIn = nullptr;
    waveInReset(hWaveIn);
    const MMRESULT nResult = waveInClose(hWaveIn);
    m_nResult = nResult;
    SetErrorText(nResult);
    return nResult == MMSYSERR_NOERROR;
}

BOOL CVoiceRecording::IsOpen() const {
    return m_hWaveIn.load() != nullptr;
}

void CVoiceRecording::WaveInProc(HWAVEIN hwi, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR,
                                 DWORD_PTR) {
    auto* recorder = reinterpret_cast<CVoiceRecording*>(dwInstance);
    if (uMsg == WIM_DATA)
        recorder->OnData(hwi);
    else if (uMsg == WIM_CLOSE)
        waveInStop(hwi);
}

void CVoiceRecording::OnData(HWAVEIN hwi) {
    const HWAVEIN hWaveIn = m_hWaveIn;
    // A buffer from a device this recorder no longer holds (it is closing).
    if (hWaveIn != hwi)
        return;
    const MMRESULT nResult = waveInUnprepareHeader(hWaveIn, &m_waveHdr, sizeof(WAVEHDR));
    m_nResult = nResult;
    SetErrorText(nResult);
    OnBufferFull();
    m_nResult = waveInPrepareHeader(hWaveIn, &m_waveHdr, sizeof(WAVEHDR));
    m_nResult = waveInAddBuffer(hWaveIn, &m_waveHdr, sizeof(WAVEHDR));
}

// The sound hand-off: the generator that owns the recorder takes the buffer.
void CVoiceRecording::OnBufferFull() {
    if (!m_sink || !IsOpen())
        return;
    m_sink->WriteSound(m_waveHdr, m_waveFormat);
}
