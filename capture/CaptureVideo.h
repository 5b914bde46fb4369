// The recording session: the area to record framed by four green strips,
// the AVI engine opened at start and closed at stop, the recording time kept
// across pauses, and the buffer every frame is converted into.
#pragma once

#include "avi/AVIGenerator.h"
#include "capture/CaptureWnd.h"
#include "capture/HeldFrame.h"
#include "platform/Records.h"

class CCaptureVideo {
public:
    CCaptureVideo() = default;
    ~CCaptureVideo();
    CCaptureVideo(const CCaptureVideo&) = delete;
    CCaptureVideo& operator=(const CCaptureVideo&) = delete;

    void SetCaptureRect(int left, int top, int right, int bottom);
    // Four strips just outside m_rcCapture: top, bottom, left, right.
    void ShowBorder();
    // Removes the strips and clears the three command flags.
    void HideBorder();
    // Opens a new recording, or resumes the paused one.
    void StartRecording();
    void PauseRecording();
    // Ends the open recording with its save step and frees the frame buffer.
    // A pause still running is not recording time.
    void StopRecording();
    // Ends the open recording without its save step, keeping it for
    // recovery (the display is gone: no one can be asked). Returns where it
    // is kept; empty when no recording was open.
    std::string KeepForRecovery();

    CAVIGenerator m_aviGenerator;
    DWORD m_dwPauseTick = 0;
    CCaptureWnd* m_pBorder[4] = {nullptr, nullptr, nullptr, nullptr};
    RECT m_rcCapture{0, 0, 0, 0};
    BOOL m_bCanStart = 0;
    BOOL m_bCanPause = 0;
    BOOL m_bCanStop = 0;
    BOOL m_bCapturing = 0;
    BOOL m_bIncludeCursor = 0;
    int m_nAudioMode = -1;
    BITMAPINFOHEADER* m_pFrameHeader = nullptr;
    BITMAPINFO m_bmiFrame{};
    BYTE* m_pFrameBits = nullptr;
    // Frames of this recording whose tick took no picture of its own (it
    // came late, or the compressor was busy): repeats stand for them.
    LONG m_lMissedFrames = 0;
    // The area as the last frame took it, brought up to date at each tick.
    CHeldFrame m_heldFrame;
    // A pause is running: m_dwPauseTick holds its start.
    BOOL m_bPaused = 0;
    // Being stopped: the generator's record time is the recording's length
    // now, and the save dialog may be up.
    bool m_bStopping = false;

private:
    void OpenNewRecording();
    bool UseFrameLayout(const BITMAPINFOHEADER& layout);
    void Resume();
    void FreeFrameBits();
};
