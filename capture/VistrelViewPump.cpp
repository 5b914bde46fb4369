// The capture view's frame pump and the hand-over of a dragged area.
#include "capture/VistrelView.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/OwnedDC.h"
#include "platform/shell/Shell.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Converts rows [first, end) (top-down) of a grab into the frame's layout
// (24-bit bottom-up, or the 32-bit top-down rows a compressor takes); the
// other rows keep what they hold. A grab of an area partly off the screen
// holds only its visible part: that part goes where it lies in the area,
// the rest of the frame stays black (the buffer starts zeroed), as in a
// still of the same area.
void ConvertIntoFrame(HDC hdc, HBITMAP bitmap, CCaptureVideo& s, int dx, int dy, int first,
                      int end) {
    const BITMAPINFOHEADER& frame = s.m_bmiFrame.bmiHeader;
    const bool bottomUp = frame.biHeight > 0;
    const int height = bottomUp ? frame.biHeight : -frame.biHeight;
    const std::size_t pixel = frame.biBitCount / 8u;
    const std::size_t frameRow = (std::size_t(frame.biWidth) * pixel + 3) / 4 * 4;
    BITMAP grabbed{};
    GetObject(bitmap, sizeof grabbed, &grabbed);
    // Scan line 0 is the bottom row of a bottom-up layout.
    const int start = bottomUp ? grabbed.bmHeight - end : first;
    if (grabbed.bmWidth == frame.biWidth && grabbed.bmHeight == height) {
        GetDIBits(hdc, bitmap, UINT(start), UINT(end - first),
                  s.m_pFrameBits + frameRow * std::size_t(start), &s.m_bmiFrame, DIB_RGB_COLORS);
        return;
    }
    BITMAPINFO part = s.m_bmiFrame;
    part.bmiHeader.biWidth = grabbed.bmWidth;
    part.bmiHeader.biHeight = bottomUp ? grabbed.bmHeight : -grabbed.bmHeight;
    const std::size_t partRow = (std::size_t(grabbed.bmWidth) * pixel + 3) / 4 * 4;
    part.bmiHeader.biSizeImage = DWORD(partRow * std::size_t(grabbed.bmHeight));
    std::vector<BYTE> bits(partRow * std::size_t(end - first));
    GetDIBits(hdc, bitmap, UINT(start), UINT(end - first), bits.data(), &part, DIB_RGB_COLORS);
    // The grab's row y from the top is the frame's row dy + y.
    for (int y = first; y < end && dy + y < height; ++y) {
        const int frameLine = bottomUp ? height - 1 - (dy + y) : dy + y;
        const int partLine = bottomUp ? end - 1 - y : y - first;
        std::memcpy(s.m_pFrameBits + frameRow * std::size_t(frameLine) + std::size_t(dx) * pixel,
                    bits.data() + partRow * std::size_t(partLine),
                    std::size_t(std::min<int>(grabbed.bmWidth, frame.biWidth - dx)) * pixel);
    }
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
// is a repeat too: nothing changed in the area (`still`), or the compressor
// was busy. Periods without a picture of their own, where one was due, are
// counted: the status says the rate reached.
HRESULT WriteTick(CCaptureVideo& s, BYTE* bits, ChangedRows changed, int passed, bool still) {
    CAVIGenerator& generator = s.m_aviGenerator;
    const bool first = generator.m_lFrame == 0;
    s.m_lMissedFrames += passed + (bits || still ? 0 : 1);
    HRESULT result = AVIERR_OK;
    for (int n = 0; n < passed && !first && result >= 0; ++n)
        result = generator.WriteRepeat();
    if (result >= 0)
        result = bits ? generator.WriteFrame(bits, changed) : generator.WriteRepeat();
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
    // so the window stays free and the movie keeps its time; what changed
    // meanwhile is grabbed by the next. A tick called directly, not by the
    // timer, waits for room instead.
    const bool busy = m_bTimedTick && s.m_aviGenerator.QueueFull();
    CHeldFrame& held = s.m_heldFrame;
    const CHeldFrame::Update update =
        busy ? CHeldFrame::Update::Unchanged
             : held.Refresh(*s.m_pBorder[0], RECT{rc.left, rc.top, rc.left + w, rc.top + h});
    // The picture is of now: periods that passed before it (the tick came
    // late, or the display held up its grab) belong to the picture before.
    const int passed = PeriodsPassed();
    if (update == CHeldFrame::Update::Failed) {
        s.m_bCapturing = 0;
        OnRecordStop();
        return;
    }
    BYTE* bits = nullptr;
    // The frame's rows that differ from the frame before: the compressor
    // may leave the others alone. The picture lies below any part of the
    // area above the screen.
    const int below = rc.top < 0 ? -rc.top : 0;
    const ChangedRows changed = held.FirstRow() < held.EndRow()
                                    ? ChangedRows{held.FirstRow() + below, held.EndRow() + below}
                                    : ChangedRows{};
    if (update == CHeldFrame::Update::Changed) {
        // A grab whose pixels already lie as the compressor takes them goes
        // in as it is, without a copy; any other has its changed rows
        // converted into the frame.
        bits = InPlace(held.Bitmap(), s.m_bmiFrame.bmiHeader);
        if (!bits) {
            const platform::gdi::OwnedDC display = platform::gdi::OwnedDC::Display();
            ConvertIntoFrame(display.get(), held.Bitmap(), s, rc.left < 0 ? -rc.left : 0, below,
                             held.FirstRow(), held.EndRow());
            bits = s.m_pFrameBits;
        }
    }
    const HRESULT result = WriteTick(s, bits, changed, passed, !busy);
    m_ticksDue = 1 + passed;
    m_bKeepCadence = true;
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
