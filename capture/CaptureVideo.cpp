// The recording session.
#include "capture/CaptureVideo.h"

#include "platform/kernel/Kernel.h"
#include "platform/shell/Shell.h"
#include "platform/wavein/WaveIn.h"
#include "platform/window/MainWindow.h"

#include <cstdlib>

namespace {

// Runs a recording through start, pause, resume and stop, and frames its area with four thin
// windows. While a recording runs, m_dwRecordTime holds its start tick, moved forward by each
// pause; stopping turns it into a length just before the engine closes. m_bCapturing is set once
// the engine and the frame buffer are both ready, and it decides whether StartRecording opens or
// resumes. UseFrameLayout fits the buffer to the frame format, and ending the session frees it.
struct StripPlace {
    const char* title;
    int x, y, width, height;
};

// Just outside the rectangle, so the strips never cover a recorded pixel.
StripPlace PlaceOf(int strip, const RECT& rc) {
    // The right and bottom edges lie just past the area. For (100, 100, 300, 200) the top strip is
    // 200 x 5 at (100, 95) and the right one 5 x 100 at (300, 100).
    const int l = rc.left, t = rc.top, r = rc.right, b = rc.bottom;
    switch (strip) {
    case 0:
        return {"capture window1", l, t - 5, r - l, 5};
    case 1:
        return {"capture window2", l, b, r - l, 5};
    case 2:
        return {"capture window3", l - 5, t, 5, b - t};
    default:
        return {"capture window4", r, t, 5, b - t};
    }
}

} // namespace

CCaptureVideo::~CCaptureVideo() {
    HideBorder();
    FreeFrameBits();
    m_heldFrame.Release();
}

// Only stores the area: a border already shown stays put, and a running recording keeps its
// format.
void CCaptureVideo::SetCaptureRect(int left, int top, int right, int bottom) {
    m_rcCapture = RECT{left, top, right, bottom};
}

void CCaptureVideo::ShowBorder() {
    for (auto& strip : m_pBorder)
        strip = new CCaptureWnd;
    // Windows keep the colour; the brush is only needed to name the class.
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    CMainWindow* main = AfxGetMainWnd();
    HWND owner = main ? main->GetSafeHwnd() : nullptr;
    for (int i = 0; i < 4; ++i) {
        CCaptureWnd* strip = m_pBorder[i];
        strip->SetMode(CAPTURE_BORDER);
        if (i == 0)
            strip->m_bIncludeCursor = m_bIncludeCursor;
        LPCTSTR cls = AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW, nullptr, green, nullptr);
        const StripPlace p = PlaceOf(i, m_rcCapture);
        // A strip that could not be created keeps its object, which HideBorder deletes later.
        if (!strip->CreateEx(WS_EX_TOPMOST, cls, p.title, WS_POPUP | WS_VISIBLE | WS_BORDER, p.x,
                             p.y, p.width, p.height, owner, nullptr))
            AfxMessageBox("Could Not create capture frame", MB_OK);
    }
    DeleteObject(green);
}

// Empty slots are skipped and freed ones cleared, so a second call, such as the destructor's,
// finds no strips left.
void CCaptureVideo::HideBorder() {
    for (auto& strip : m_pBorder) {
        if (!strip)
            continue;
        strip->DestroyWindow();
        delete strip;
        strip = nullptr;
    }
    m_bCanStop = 0;
    m_bCanPause = 0;
    m_bCanStart = 0;
}

void CCaptureVideo::StartRecording() {
    if (m_bCapturing == 0)
        OpenNewRecording();
    else
        Resume();
}

void CCaptureVideo::OpenNewRecording() {
    m_heldFrame.Release(); // the first frame is grabbed whole
    m_aviGenerator.SetFrameRate(15);
    m_aviGenerator.SetFrameFormat(m_rcCapture);
    m_aviGenerator.SetOutputFile("");
    m_pFrameHeader = m_aviGenerator.FrameFormat();
    if (!UseFrameLayout(*m_pFrameHeader)) {
        // Nothing was opened yet: the recording simply does not start.
        AfxMessageBox("Not enough memory for the frames of this area.", MB_OK);
        return;
    }

    // A negative result means failure. The discard mark has to be set before StopRecording, which
    // closes the engine.
    if (m_aviGenerator.OpenEngine(m_nAudioMode) < 0) {
        AfxMessageBox(m_aviGenerator.LastError(), MB_OK);
        m_aviGenerator.m_bDiscard = 1;
        StopRecording();
        return;
    }
    // The frames are converted into the layout the compressor takes.
    if (!UseFrameLayout(*m_aviGenerator.InputFormat())) {
        AfxMessageBox("Not enough memory for the frames of this area.", MB_OK);
        m_aviGenerator.m_bDiscard = 1;
        StopRecording();
        return;
    }
    // The clock starts here, so the time spent opening the engine is not part of the recording.
    m_aviGenerator.m_dwRecordTime = GetTickCount();
    m_dwPauseTick = 0;
    m_lMissedFrames = 0;
    m_bPaused = 0;
    m_bCapturing = 1;
}

// The frame buffer and the format each grab is converted into.
bool CCaptureVideo::UseFrameLayout(const BITMAPINFOHEADER& layout) {
    const BITMAPINFOHEADER& now = m_bmiFrame.bmiHeader;
    // Only depth and size are compared. On a match the buffer and the header stay as they are, so
    // the second call while opening often costs nothing.
    if (m_pFrameBits && now.biBitCount == layout.biBitCount && now.biHeight == layout.biHeight &&
        now.biWidth == layout.biWidth)
        return true;
    m_bmiFrame = BITMAPINFO{};
    m_bmiFrame.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    m_bmiFrame.bmiHeader.biWidth = layout.biWidth;
    m_bmiFrame.bmiHeader.biHeight = layout.biHeight;
    m_bmiFrame.bmiHeader.biPlanes = layout.biPlanes;
    m_bmiFrame.bmiHeader.biBitCount = layout.biBitCount;
    m_bmiFrame.bmiHeader.biCompression = layout.biCompression;
    m_bmiFrame.bmiHeader.biSizeImage = layout.biSizeImage;
    // The old buffer goes first, so the two never exist together. If the new one fails, the null
    // pointer keeps the next call from taking the shortcut above.
    FreeFrameBits();
    // Zeroed by the system, not by touching every page.
    m_pFrameBits = static_cast<BYTE*>(std::calloc(layout.biSizeImage ? layout.biSizeImage : 1, 1));
    // At least one byte is requested, so null can only mean that memory ran out.
    return m_pFrameBits != nullptr;
}

void CCaptureVideo::Resume() {
    if (m_nAudioMode == AUDIO_ON)
        waveInStart(m_aviGenerator.m_recorder.m_hWaveIn);
    const DWORD now = GetTickCount();
    // The pause tick becomes the pause's length, and the start moves forward by it. Started at
    // 1000, paused at 5000 and resumed at 8000, the start becomes 4000; a stop at 10000 then gives
    // 6000 ms. Unsigned arithmetic keeps this right when the tick count wraps.
    m_dwPauseTick = now - m_dwPauseTick;
    m_aviGenerator.m_dwRecordTime += m_dwPauseTick;
    m_bPaused = 0;
}

void CCaptureVideo::PauseRecording() {
    // Taken before the sound input stops, so the time that call needs counts as pause.
    m_dwPauseTick = GetTickCount();
    m_bPaused = 1;
    if (m_nAudioMode == AUDIO_ON)
        waveInStop(m_aviGenerator.m_recorder.m_hWaveIn);
}

void CCaptureVideo::StopRecording() {
    // Stopped while paused, the recording ended when the pause began.
    const DWORD end = m_bCapturing && m_bPaused ? m_dwPauseTick : GetTickCount();
    // Started at 1000, paused at 5000 and stopped at 9000, this gives 4000 ms. The start tick is
    // overwritten by the length, so this may happen once per recording.
    m_aviGenerator.m_dwRecordTime = end - m_aviGenerator.m_dwRecordTime;
    m_bPaused = 0;
    // Lets code that runs during CloseEngine see that the session is ending; m_bCapturing is
    // cleared only afterwards.
    m_bStopping = true;
    m_heldFrame.Release();
    m_aviGenerator.CloseEngine(m_nAudioMode);
    m_bStopping = false;
    FreeFrameBits();
    m_bCapturing = 0;
}

// Ends the session as StopRecording does, but through the generator's KeepForRecovery, whose
// result it returns. Without a recording it returns an empty string and changes nothing.
std::string CCaptureVideo::KeepForRecovery() {
    if (!m_bCapturing)
        return {};
    // A pause running now is not recording time.
    const DWORD end = m_bPaused ? m_dwPauseTick : GetTickCount();
    m_aviGenerator.m_dwRecordTime = end - m_aviGenerator.m_dwRecordTime;
    m_bStopping = true;
    m_heldFrame.Release();
    std::string kept = m_aviGenerator.KeepForRecovery(m_nAudioMode);
    m_bStopping = false;
    FreeFrameBits();
    m_bCapturing = 0;
    return kept;
}

void CCaptureVideo::FreeFrameBits() {
    std::free(m_pFrameBits);
    // The null makes a repeated call harmless and tells UseFrameLayout to allocate again.
    m_pFrameBits = nullptr;
}
