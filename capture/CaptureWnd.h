// The selection window and keeper of the last still picture: a transparent
// full-screen window through which the person clicks the whole screen, drags
// an area or picks a window; the same class serves as the border strips of a
// recording. It grabs the screen into a bitmap and writes bitmaps as BMP files.
#pragma once

#include "platform/Modes.h"
#include "platform/Records.h"
#include "platform/gdi/GdiObject.h"
#include "platform/window/Wnd.h"

#include <vector>

// The pointer as a grab draws it: its shape, the rectangle its picture
// covers on the screen and the shape's serial; no shape, none drawn.
struct PointerSample {
    HCURSOR hCursor = nullptr;
    RECT rc{0, 0, 0, 0};
    unsigned long serial = 0;

    // Drawn the same: the same shape in the same place, or none both times.
    bool Same(const PointerSample& other) const {
        return hCursor == other.hCursor && serial == other.serial && rc.left == other.rc.left &&
               rc.top == other.rc.top && rc.right == other.rc.right && rc.bottom == other.rc.bottom;
    }
};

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
    // The frame pump's grab: brings `bitmap`, a grab of `area` made before,
    // up to date in `parts` of the screen (screen pixels, inside the area),
    // then draws `pointer` in; without a bitmap, grabs a new one of all the
    // area. Returns the bitmap; null after showing the failing step's
    // message, as GrabScreen (a bitmap passed in stays the caller's).
    HBITMAP GrabScreenParts(HBITMAP bitmap, const RECT& area, const std::vector<RECT>& parts,
                            const PointerSample& pointer);
    // The pointer as it is now, when m_bIncludeCursor asks for it.
    PointerSample SamplePointer() const;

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
    // GrabScreen and GrabScreenParts: all of `rc` or `parts` of it, with the
    // pointer sampled after the pixels or given.
    HBITMAP Grab(HBITMAP bitmap, const RECT& rc, const std::vector<RECT>* parts,
                 const PointerSample* pointer);
    void DrawPointer(HDC hMemDC, int left, int top, const PointerSample& pointer);
    void DrawBand(const RECT& rc);
    void EraseBand();
    void TrackBand(CPoint point);
    void TrackWindow(CPoint point);
    void TakeStill(int left, int top, int right, int bottom);
};
