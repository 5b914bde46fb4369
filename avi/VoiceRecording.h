// CVoiceRecording: the default wave-in device, recording one buffer a second
// and handing each buffer on to the movie's audio stream.
#pragma once

#include "avi/SoundSink.h"
#include "avi/VoiceBase.h"
#include "platform/wavein/WaveIn.h"

#include <atomic>

class CVoiceRecording : public CVoiceBase {
public:
    // Filled buffers go to `sink` (none: nowhere), which outlives the device.
    explicit CVoiceRecording(vistrel::SoundSink* sink = nullptr);
    ~CVoiceRecording() override;

    BOOL Open();
    BOOL Start();
    // TRUE when the device accepted the close; the handle is gone either way.
    BOOL Close();
    BOOL IsOpen() const;

    // The notification function; runs on the device's notification thread.
    static void WaveInProc(HWAVEIN hwi, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1,
                           DWORD_PTR dwParam2);
    // Writes the sound of the buffer into the movie's audio stream.
    virtual void OnBufferFull();

    // Read by the notification thread while the user-interface thread opens
    // and closes the device.
    std::atomic<HWAVEIN> m_hWaveIn{nullptr};

private:
    void OnData(HWAVEIN hwi);

    vistrel::SoundSink* const m_sink;
};
