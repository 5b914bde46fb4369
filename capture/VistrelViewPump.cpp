// The capture view's frame pump and the hand-over of a dragged area.
#include "capture/VistrelView.h"

#include "platform/shell/Shell.h"

void CVistrelView::OnTimer(UINT_PTR) {
    if (!m_pDoc || m_bInTick)
        return;
    m_bInTick = true;
    PumpFrame();
    m_bInTick = false;
}

void CVistrelView::PumpFrame() {
    CCaptureVideo& s = m_pDoc->m_captureVideo;
    if (m_pDoc->m_nAudioMode < 0 || s.m_bCapturing != 1)
        return;
    if (s.m_bCanPause == 0 || !s.m_pBorder[0])
        return;
    const RECT& rc = s.m_rcCapture;
    const int w = (rc.right - rc.left) / 4 * 4;
    const int h = (rc.bottom - rc.top) / 4 * 4;
    HBITMAP bitmap = s.m_pBorder[0]->GrabScreen(rc.left, rc.top, rc.left + w, rc.top + h);
    if (!bitmap) {
        s.m_bCapturing = 0;
        OnRecordStop();
        return;
    }
    HDC hdc = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    GetDIBits(hdc, bitmap, 0, UINT(s.m_pFrameHeader->biHeight), s.m_pFrameBits, &s.m_bmiFrame,
              DIB_RGB_COLORS);
    DeleteDC(hdc);
    const HRESULT result = s.m_aviGenerator.WriteFrame(s.m_pFrameBits);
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
