// The selection window: presses, moves and releases in each mode.
#include "capture/CaptureWnd.h"

#include "platform/window/MainWindow.h"

#include <utility>

namespace {

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

// An x of -1 in m_ptStart means no press yet, and a left of -10 in m_rcLast means no outline is on
// the screen; TrackBand and EraseBand test for these. Nothing is erased here, so a band still
// showing must go through EraseBand first.
void CCaptureWnd::ResetSelection() {
    m_bitmap.DeleteObject();
    m_ptStart = CPoint(-1, -1);
    m_ptEnd = CPoint(-1, -1);
    m_bHaveImage = 0;
    m_bAreaReady = 0;
    m_rcLast = RECT{-10, -10, -10, -10};
    m_rcNew = RECT{-10, -10, -10, -10};
    m_pWndPicked = nullptr;
    m_pWndUnder = nullptr;
}

void CCaptureWnd::OnLButtonDown(UINT nFlags, CPoint point) {
    switch (m_nMode) {
    case CAPTURE_FULLSCREEN:
        m_ptStart = CPoint(0, 0);
        // The end corner is exclusive, as GrabScreen expects: a 1920 by 1080 screen gives (0,0) to
        // (1920,1080).
        m_ptEnd = CPoint(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
        m_bitmap.DeleteObject();
        break;
    case CAPTURE_AREA:
        m_ptStart = point;
        m_bitmap.DeleteObject();
        break;
    case CAPTURE_WINDOW:
        // The rectangle comes from the last TrackWindow, not from the point pressed.
        m_ptStart = CPoint(m_rcNew.left, m_rcNew.top);
        m_ptEnd = CPoint(m_rcNew.right, m_rcNew.bottom);
        m_bitmap.DeleteObject();
        break;
    case CAPTURE_VIDEO_AREA:
        m_ptStart = point;
        break;
    default:
        break;
    }
    CWnd::OnLButtonDown(nFlags, point);
}

void CCaptureWnd::OnMouseMove(UINT nFlags, CPoint point) {
    if (m_nMode == CAPTURE_AREA || m_nMode == CAPTURE_VIDEO_AREA)
        TrackBand(point);
    else if (m_nMode == CAPTURE_WINDOW)
        TrackWindow(point);
    CWnd::OnMouseMove(nFlags, point);
}

// Outlines drawn by inverting the screen, so that drawing one twice erases it.
void CCaptureWnd::DrawBand(const RECT& rc) {
    HDC hdc = ::GetDC(m_hWnd);
    if (!hdc)
        return;
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HGDIOBJ oldPen = SelectObject(hdc, pen);
    HGDIOBJ oldBrush = SelectObject(hdc, GetStockObject(NULL_BRUSH));
    // R2_NOT inverts the pixels already there, so the pen's colour does not matter; the null brush
    // leaves the inside untouched.
    const int oldMix = SetROP2(hdc, R2_NOT);
    Rectangle(hdc, rc.left, rc.top, rc.right, rc.bottom);
    SetROP2(hdc, oldMix);
    SelectObject(hdc, oldBrush);
    SelectObject(hdc, oldPen);
    DeleteObject(pen);
    ::ReleaseDC(m_hWnd, hdc);
}

void CCaptureWnd::TrackBand(CPoint point) {
    if (m_ptStart.x >= 0) {
        m_ptEnd = point;
        // The old outline is inverted back before the new one is drawn, and m_rcLast must hold
        // exactly what was drawn, or traces stay on the screen.
        if (m_rcLast.left >= 0)
            DrawBand(m_rcLast);
        m_rcNew = RECT{m_ptStart.x, m_ptStart.y, m_ptEnd.x, m_ptEnd.y};
        DrawBand(m_rcNew);
        m_rcLast = m_rcNew;
    }
    SetCursor(LoadCursor(nullptr, IDC_CROSS));
}

void CCaptureWnd::TrackWindow(CPoint point) {
    CWnd* desktop = GetDesktopWindow();
    m_pWndUnder =
        desktop ? desktop->ChildWindowFromPointEx(point, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT)
                : nullptr;
    if (!m_pWndUnder)
        return;
    m_pWndUnder->GetWindowRect(&m_rcNew);
    // In this mode m_rcLast is the picked window's rectangle and was never drawn, which is why
    // EraseBand checks the mode before inverting anything.
    if (!SameRect(m_rcLast, m_rcNew)) {
        m_pWndPicked = m_pWndUnder;
        m_pWndPicked->GetWindowRect(&m_rcLast);
    }
}

// The band is taken off the screen before anything is grabbed, so that it
// never ends up in a picture and nothing of it stays behind.
void CCaptureWnd::EraseBand() {
    if ((m_nMode == CAPTURE_AREA || m_nMode == CAPTURE_VIDEO_AREA) && m_rcLast.left >= 0) {
        DrawBand(m_rcLast);
        m_rcLast = RECT{-10, -10, -10, -10};
    }
}

void CCaptureWnd::TakeStill(int left, int top, int right, int bottom) {
    HBITMAP bitmap = GrabScreen(left, top, right, bottom);
    if (!bitmap)
        return;
    // The old picture goes only once the new grab has succeeded; m_bitmap then owns the new
    // handle.
    m_bitmap.DeleteObject();
    m_bitmap.Attach(bitmap);
    m_bHaveImage = 1;
}

void CCaptureWnd::OnLButtonUp(UINT nFlags, CPoint point) {
    // A drag may run in any direction: (300,200) to (100,50) is stored as (100,50) to (300,200).
    RECT rc{m_ptStart.x, m_ptStart.y, m_ptEnd.x, m_ptEnd.y};
    if (rc.left > rc.right)
        std::swap(rc.left, rc.right);
    if (rc.top > rc.bottom)
        std::swap(rc.top, rc.bottom);
    m_ptStart = CPoint(rc.left, rc.top);
    m_ptEnd = CPoint(rc.right, rc.bottom);
    EraseBand();

    switch (m_nMode) {
    case CAPTURE_FULLSCREEN:
    case CAPTURE_WINDOW:
        TakeStill(rc.left, rc.top, rc.right, rc.bottom);
        break;
    case CAPTURE_AREA:
        // The first column and row are left out and the end is exclusive: (100,50) to (300,200)
        // takes columns 101 to 299 and rows 51 to 199. A drag one pixel wide is therefore empty,
        // and Grab refuses it with a message.
        TakeStill(rc.left + 1, rc.top + 1, rc.right, rc.bottom);
        break;
    case CAPTURE_VIDEO_AREA:
        m_bAreaReady = 1;
        break;
    default:
        break;
    }

    const int mode = m_nMode;
    // Border strips stay up when clicked; the other modes end with this release.
    if (mode != CAPTURE_BORDER) {
        DestroyWindow();
        if (CMainWindow* main = AfxGetMainWnd())
            main->ShowWindow(SW_RESTORE);
    }
    // The view is told last, when the corners are sorted, m_bAreaReady is set and the main window
    // is back.
    if (mode == CAPTURE_VIDEO_AREA) {
        CMainWindow* main = AfxGetMainWnd();
        if (CView* view = main ? main->GetActiveView() : nullptr)
            view->SendMessage(WM_LBUTTONUP, 0, 0);
    }
    CWnd::OnLButtonUp(nFlags, point);
}

void CCaptureWnd::OnPaint() {
    // Constructing the paint DC validates the window, which stops further WM_PAINT messages;
    // nothing is drawn.
    CPaintDC dc(this);
}
