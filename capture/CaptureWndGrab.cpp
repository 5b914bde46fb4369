// The screen grabber of the selection window.
#include "capture/CaptureWnd.h"

#include "platform/shell/Shell.h"

namespace {

// What one grab holds; released on every path, in the order they were made.
struct GrabResources {
    HDC hScrDC = nullptr;
    HDC hMemDC = nullptr;
    HBITMAP hBitmap = nullptr;
    HGDIOBJ hOld = nullptr; // set while hBitmap is selected into hMemDC

    void Release() {
        if (hOld)
            SelectObject(hMemDC, hOld);
        if (hScrDC)
            DeleteDC(hScrDC);
        if (hMemDC)
            DeleteDC(hMemDC);
        if (hBitmap)
            DeleteObject(hBitmap);
        *this = GrabResources{};
    }
};

} // namespace

HBITMAP CCaptureWnd::GrabFailed(const char* text) {
    m_bHaveImage = 0;
    AfxMessageBox(text, MB_OK);
    return nullptr;
}

HBITMAP CCaptureWnd::GrabScreen(int left, int top, int right, int bottom) {
    const RECT rc{left, top, right, bottom};
    if (IsRectEmpty(&rc))
        return GrabFailed("NULL Area Specified");

    // Where the compositor draws the pointer into the screen's pictures, it
    // is told whether to; elsewhere it is drawn in below.
    platform::gdi::ShowPointerInScreenGrabs(m_bIncludeCursor != 0);
    GrabResources r;
    r.hScrDC = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    if (!r.hScrDC)
        return GrabFailed("Can not create display DC");
    r.hMemDC = CreateCompatibleDC(r.hScrDC);
    if (!r.hMemDC) {
        r.Release();
        return GrabFailed("Can not create compatible DC");
    }

    const int xScrn = GetDeviceCaps(r.hScrDC, HORZRES);
    const int yScrn = GetDeviceCaps(r.hScrDC, VERTRES);
    const int nX = left < 0 ? 0 : left;
    const int nY = top < 0 ? 0 : top;
    const int nX2 = right > xScrn ? xScrn : right;
    const int nY2 = bottom > yScrn ? yScrn : bottom;
    const int nWidth = nX2 - nX;
    const int nHeight = nY2 - nY;

    r.hBitmap = CreateCompatibleBitmap(r.hScrDC, nWidth, nHeight);
    if (!r.hBitmap) {
        r.Release();
        return GrabFailed("Can not create compatible bitmap");
    }
    r.hOld = SelectObject(r.hMemDC, r.hBitmap);
    if (!r.hOld) {
        r.Release();
        return GrabFailed("Can not select old object");
    }
    if (!BitBlt(r.hMemDC, 0, 0, nWidth, nHeight, r.hScrDC, nX, nY, SRCCOPY)) {
        r.Release();
        return GrabFailed("Can not read screen memory");
    }
    if (m_bIncludeCursor)
        DrawPointer(r.hMemDC, nX, nY);

    HBITMAP hResult = static_cast<HBITMAP>(SelectObject(r.hMemDC, r.hOld));
    if (!hResult) {
        r.Release();
        return GrabFailed("Can not select object");
    }
    r.hOld = nullptr;
    r.hBitmap = nullptr; // now the caller's
    r.Release();
    return hResult;
}

// Draws the pointer so that its hot spot lands on the pixel it points at;
// a pointer that cannot be had leaves the picture without it.
void CCaptureWnd::DrawPointer(HDC hMemDC, int left, int top) {
    HCURSOR hCursor = GetCursor();
    if (!hCursor)
        return;
    POINT pt{};
    if (!GetCursorPos(&pt))
        return;
    ICONINFO info{};
    if (!GetIconInfo(hCursor, &info))
        return;
    DrawIcon(hMemDC, pt.x - left - LONG(info.xHotspot), pt.y - top - LONG(info.yHotspot), hCursor);
    DeleteObject(info.hbmMask);
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
}
