// The selection window and keeper of the last still picture: a transparent
// full-screen window through which the person clicks the whole screen, drags
// an area or picks a window; the same class serves as the border strips of a
// recording. It grabs the screen into a bitmap and writes bitmaps as BMP files.
#pragma once

#include "platform/Modes.h"
#include "platform/Records.h"
#include "platform/gdi/GdiObject.h"
#include "platform/window/Wnd.h"

class CCaptureWnd : public CWnd {
public:
    CCaptureWnd() = default;
    ~CCaptureWnd() override = default;

    void SetMode(int nMode) { m_nMode = nMode; }
    // Forgets the corners, the still picture and a marked area.
    void ResetSelection();

    // A new bitmap of the screen rectangle (right and bottom exclusive), cut
    // to the display, with the pointer drawn in when m_bIncludeCursor is set;
    // null after showing the failing step's message. The caller owns it.
    HBITMAP GrabScreen(int left, int top, int right, int bottom);

    // Writes m_bitmap to `pszFile` as an uncompressed BMP in the bitmap's own
    // depth; failures are shown to the person, not returned.
    void writeBMP(LPCTSTR pszFile, HDC hdc);

    void OnMouseMove(UINT nFlags, CPoint point) override;
    void OnLButtonDown(UINT nFlags, CPoint point) override;
    void OnLButtonUp(UINT nFlags, CPoint point) override;
    void OnPaint() override;

    int m_nMode = -1;
    CPoint m_ptStart{-1, -1};
    CPoint m_ptEnd{-1, -1};
    CBitmap m_bitmap;
    BOOL m_bHaveImage = 0;
    BOOL m_bAreaReady = 0;
    BOOL m_bIncludeCursor = 0;
    RECT m_rcLast{-10, -10, -10, -10};
    RECT m_rcNew{-10, -10, -10, -10};
    CWnd* m_pWndPicked = nullptr;
    CWnd* m_pWndUnder = nullptr;

private:
    HBITMAP GrabFailed(const char* text);
    void DrawPointer(HDC hMemDC, int left, int top);
    void DrawBand(const RECT& rc);
    void EraseBand();
    void TrackBand(CPoint point);
    void TrackWindow(CPoint point);
    void TakeStill(int left, int top, int right, int bottom);
};
