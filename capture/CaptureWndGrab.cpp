// The screen grabber of the selection window.
#include "capture/CaptureWnd.h"

#include "platform/shell/Shell.h"

namespace {

// What one grab holds; released on every path, in the order they were made.
struct GrabResources {
    HDC hScrDC = nullptr;
    HDC hMemDC = nullptr;
    HBITMAP hBitmap = nullptr; // made by this grab
    HGDIOBJ hOld = nullptr;    // set while a bitmap is selected into hMemDC

    // There is no destructor, so each way out of Grab that holds something must call this. The old
    // object goes back before anything is deleted, because a bitmap should not be deleted while
    // selected into a device context. The reset at the end makes a second call do nothing.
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

// Returns null so that a failing step can report and leave in one statement; Grab releases what it
// holds first, so nothing stays held while the message is up.
HBITMAP CCaptureWnd::GrabFailed(const char* text) {
    m_bHaveImage = 0;
    AfxMessageBox(text, MB_OK);
    return nullptr;
}

HBITMAP CCaptureWnd::GrabScreen(int left, int top, int right, int bottom) {
    return Grab(nullptr, RECT{left, top, right, bottom}, nullptr, nullptr);
}

HBITMAP CCaptureWnd::GrabScreenParts(HBITMAP bitmap, const RECT& area,
                                     const std::vector<RECT>& parts, const PointerSample& pointer) {
    // A new bitmap has no earlier picture to keep, so without one the parts are dropped and the
    // whole area is copied.
    return Grab(bitmap, area, bitmap ? &parts : nullptr, &pointer);
}

HBITMAP CCaptureWnd::Grab(HBITMAP bitmap, const RECT& rc, const std::vector<RECT>* parts,
                          const PointerSample* pointer) {
    if (IsRectEmpty(&rc))
        return GrabFailed("NULL Area Specified");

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
    // Cut to the display: on a screen 1920 wide, left -20 and right 300 give nX 0 and nWidth 300.
    // A bitmap passed in must come from the same area, as its top left pixel is taken to be (nX,
    // nY).
    const int nX = rc.left < 0 ? 0 : rc.left;
    const int nY = rc.top < 0 ? 0 : rc.top;
    const int nX2 = rc.right > xScrn ? xScrn : rc.right;
    const int nY2 = rc.bottom > yScrn ? yScrn : rc.bottom;
    const int nWidth = nX2 - nX;
    const int nHeight = nY2 - nY;

    if (!bitmap) {
        r.hBitmap = CreateCompatibleBitmap(r.hScrDC, nWidth, nHeight);
        if (!r.hBitmap) {
            r.Release();
            return GrabFailed("Can not create compatible bitmap");
        }
    }
    r.hOld = SelectObject(r.hMemDC, bitmap ? bitmap : r.hBitmap);
    if (!r.hOld) {
        r.Release();
        return GrabFailed("Can not select old object");
    }
    bool copied = true;
    if (!parts) {
        copied = BitBlt(r.hMemDC, 0, 0, nWidth, nHeight, r.hScrDC, nX, nY, SRCCOPY);
    } else {
        // Screen positions become bitmap positions: with nX 100, a part at left 150 lands in
        // column 50. After one failed copy the rest are skipped; an empty list copies nothing and
        // still counts as copied.
        for (const RECT& part : *parts)
            copied =
                copied && BitBlt(r.hMemDC, part.left - nX, part.top - nY, part.right - part.left,
                                 part.bottom - part.top, r.hScrDC, part.left, part.top, SRCCOPY);
    }
    if (!copied) {
        r.Release();
        return GrabFailed("Can not read screen memory");
    }
    // Drawn after the copy, which would otherwise paint over it.
    if (m_bIncludeCursor)
        DrawPointer(r.hMemDC, nX, nY, pointer ? *pointer : SamplePointer());

    // Putting the old object back hands out the bitmap that was selected, whether passed in or
    // made here.
    HBITMAP hResult = static_cast<HBITMAP>(SelectObject(r.hMemDC, r.hOld));
    if (!hResult) {
        r.Release();
        return GrabFailed("Can not select object");
    }
    // Both are cleared so that Release frees only the device contexts and leaves the returned
    // bitmap alone.
    r.hOld = nullptr;
    r.hBitmap = nullptr; // now the caller's
    r.Release();
    return hResult;
}

// The pointer's shape, where its picture lies so that its hot spot is on
// the pixel it points at, and the shape's serial; a pointer that cannot be
// had is none.
PointerSample CCaptureWnd::SamplePointer() const {
    PointerSample sample;
    if (!m_bIncludeCursor)
        return sample;
    HCURSOR hCursor = GetCursor();
    if (!hCursor)
        return sample;
    POINT pt{};
    if (!GetCursorPos(&pt))
        return sample;
    ICONINFO info{};
    if (!GetIconInfo(hCursor, &info))
        return sample;
    BITMAP shape{};
    GetObject(info.hbmMask, sizeof shape, &shape);
    // GetIconInfo makes new bitmaps at each call, so they are deleted here or every sample would
    // leak them; a monochrome shape has no colour bitmap.
    DeleteObject(info.hbmMask);
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    // With the pointer at (500, 300) and a hot spot of (4, 2), the picture starts at (496, 298).
    const LONG x = pt.x - LONG(info.xHotspot), y = pt.y - LONG(info.yHotspot);
    sample.hCursor = hCursor;
    sample.rc = RECT{x, y, x + shape.bmWidth, y + shape.bmHeight};
    sample.serial = platform::gdi::CursorSerial(hCursor);
    return sample;
}

// Draws the sampled pointer into a picture of the screen from (left, top).
void CCaptureWnd::DrawPointer(HDC hMemDC, int left, int top, const PointerSample& pointer) {
    if (pointer.hCursor)
        DrawIcon(hMemDC, pointer.rc.left - left, pointer.rc.top - top, pointer.hCursor);
}
