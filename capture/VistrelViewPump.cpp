// The capture view's frame pump and the hand-over of a dragged area.
#include "capture/VistrelView.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/OwnedDC.h"
#include "platform/shell/Shell.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Converts a grab into the frame's layout (24-bit bottom-up, or the 32-bit
// top-down rows a compressor takes). A grab of an area partly off the screen
// holds only its visible part: that part goes where it lies in the area, the
// rest of the frame stays black, as in a still of the same area.
void ConvertIntoFrame(HDC hdc, HBITMAP bitmap, CCaptureVideo& s, int dx, int dy) {
    const BITMAPINFOHEADER& frame = s.m_bmiFrame.bmiHeader;
    const int height = frame.biHeight < 0 ? -frame.biHeight : frame.biHeight;
    BITMAP grabbed{};
    GetObject(bitmap, sizeof grabbed, &grabbed);
    if (grabbed.bmWidth == frame.biWidth && grabbed.bmHeight == height) {
        GetDIBits(hdc, bitmap, 0, UINT(height), s.m_pFrameBits, &s.m_bmiFrame, DIB_RGB_COLORS);
        return;
    }
    const std::size_t pixel = frame.biBitCount / 8u;
    BITMAPINFO part = s.m_bmiFrame;
    part.bmiHeader.biWidth = grabbed.bmWidth;
    part.bmiHeader.biHeight = frame.biHeight < 0 ? -grabbed.bmHeight : grabbed.bmHeight;
    const std::size_t partRow = (std::size_t(grabbed.bmWidth) * pixel + 3) / 4 * 4;
    part.bmiHeader.biSizeImage = DWORD(partRow * std::size_t(grabbed.bmHeight));
    std::vector<BYTE> bits(part.bmiHeader.biSizeImage);
    GetDIBits(hdc, bitmap, 0, UINT(grabbed.bmHeight), bits.data(), &part, DIB_RGB_COLORS);
    const std::size_t frameRow = (std::size_t(frame.biWidth) * pixel + 3) / 4 * 4;
    std::memset(s.m_pFrameBits, 0, frame.biSizeImage);
    // The part's row y from the top is the frame's row dy + y.
    const auto offset = [&](int y, int rows, std::size_t rowBytes) {
        return rowBytes * std::size_t(frame.biHeight < 0 ? y : rows - 1 - y);
    };
    for (int y = 0; y < grabbed.bmHeight && dy + y < height; ++y)
        std::memcpy(s.m_pFrameBits + offset(dy + y, height, frameRow) + std::size_t(dx) * pixel,
                    bits.data() + offset(y, grabbed.bmHeight, partRow),
                    std::size_t(std::min<int>(grabbed.bmWidth, frame.biWidth - dx)) * pixel);
}

// The grab's own pixels when they lie exactly as `frame` asks.
BYTE* InPlace(HBITMAP bitmap, const BITMAPINFOHEADER& frame) {
    DIBSECTION grabbed{};
    if (GetObject(bitmap, sizeof grabbed, &grabbed) != int(sizeof grabbed))
        return nullptr;
    const BITMAPINFOHEADER& rows = grabbed.dsBmih;
    const bool same = rows.biWidth == frame.biWidth && rows.biHeight == frame.biHeight &&
                      rows.biBitCount == frame.biBitCount &&
                      rows.biCompression == frame.biCompression;
    return same ? static_cast<BYTE*>(grabbed.dsBm.bmBits) : nullptr;
}

// One tick's frame, with a repeat for each period that passed before it:
// the picture keeps the sound's time through a stall of any length, at the
// cost of no compression. The first frame of a recording has no picture
// before it: it stands for those periods itself. A tick without a picture
// (the compressor was busy) is a repeat too. Periods without a picture of
// their own are counted: the status says the rate reached.
HRESULT WriteTick(CCaptureVideo& s, BYTE* bits, int passed) {
    CAVIGenerator& generator = s.m_aviGenerator;
    const bool first = generator.m_lFrame == 0;
    s.m_lMissedFrames += passed + (bits ? 0 : 1);
    HRESULT result = AVIERR_OK;
    for (int n = 0; n < passed && !first && result >= 0; ++n)
        result = generator.WriteRepeat();
    if (result >= 0)
        result = bits ? generator.WriteFrame(bits) : generator.WriteRepeat();
    for (int n = 0; n < passed && first && result >= 0; ++n)
        result = generator.WriteRepeat();
    return result;
}

} // namespace

void CVistrelView::OnTimer(UINT_PTR) {
    if (!m_pDoc || m_bInTick)
        return;
    m_bInTick = true;
    if (m_bPausePending) {
        // The last frame's time ends at this tick: the sound pauses with it.
        EndFrameTime();
        m_bPausePending = false;
        if (m_pDoc->m_captureVideo.m_bCapturing == 1)
            m_pDoc->m_captureVideo.PauseRecording();
    } else {
        PumpFrame();
    }
    ShowRecordingStatus();
    m_bInTick = false;
}

// Once a second, and at once on a pause or a resume, the status bar and the
// caption say how long it has recorded; when it ends, the caption is as before.
void CVistrelView::ShowRecordingStatus() {
    const bool wasShown = m_status.Shown();
    if (m_status.Due(m_pDoc->m_captureVideo))
        platform::CurrentShell().SetStatusText(m_status.Text(m_pDoc->m_captureVideo));
    else if (!wasShown || m_status.Shown())
        return;
    OnChangeFilename();
}

void CVistrelView::PumpFrame() {
    CCaptureVideo& s = m_pDoc->m_captureVideo;
    if (m_pDoc->m_nAudioMode < 0 || s.m_bCapturing != 1)
        return;
    if (s.m_bCanPause == 0 || !s.m_pBorder[0])
        return;
    // A lost display ends the recording like Stop: what was recorded is saved.
    if (platform::gdi::DisplayLost()) {
        s.m_bCapturing = 0;
        OnRecordStop();
        return;
    }
    const RECT& rc = s.m_rcCapture;
    const int w = (rc.right - rc.left) / 4 * 4;
    const int h = (rc.bottom - rc.top) / 4 * 4;
    // The compressor has not yet taken the frames of the ticks before: this
    // tick grabs nothing and its period is a repeat, as a late tick's are,
    // so the window stays free and the movie keeps its time. A tick called
    // directly, not by the timer, waits for room instead.
    const bool busy = m_bTimedTick && s.m_aviGenerator.QueueFull();
    HBITMAP bitmap =
        busy ? nullptr : s.m_pBorder[0]->GrabScreen(rc.left, rc.top, rc.left + w, rc.top + h);
    // The picture is of now: periods that passed before it (the tick came
    // late, or the display held up its grab) belong to the picture before.
    const int passed = PeriodsPassed();
    if (!bitmap && !busy) {
        s.m_bCapturing = 0;
        OnRecordStop();
        return;
    }
    // A grab whose pixels already lie as the compressor takes them goes in
    // as it is, without a copy; any other is converted into the frame.
    BYTE* bits = bitmap ? InPlace(bitmap, s.m_bmiFrame.bmiHeader) : nullptr;
    if (bitmap && !bits) {
        const platform::gdi::OwnedDC display = platform::gdi::OwnedDC::Display();
        ConvertIntoFrame(display.get(), bitmap, s, rc.left < 0 ? -rc.left : 0,
                         rc.top < 0 ? -rc.top : 0);
        bits = s.m_pFrameBits;
    }
    const HRESULT result = WriteTick(s, bits, passed);
    m_ticksDue = 1 + passed;
    m_bKeepCadence = true;
    if (bitmap)
        DeleteObject(bitmap);
    if (result < 0) {
        // Cleared before the report, so no later tick writes or stops again.
        s.m_bCapturing = 0;
        AfxMessageBox(s.m_aviGenerator.LastError(), MB_OK);
        OnRecordStop();
    }
}

void CVistrelView::OnLButtonUp(UINT, CPoint) {
    if (!m_pDoc)
        return;
    CCaptureWnd& cw = m_pDoc->m_captureWnd;
    CCaptureVideo& s = m_pDoc->m_captureVideo;
    if (cw.m_bAreaReady == 1) {
        s.SetCaptureRect(cw.m_ptStart.x, cw.m_ptStart.y, cw.m_ptEnd.x, cw.m_ptEnd.y);
        s.HideBorder();
        s.ShowBorder();
        s.m_bCanStart = 1;
        cw.m_bAreaReady = 0;
    }
}
