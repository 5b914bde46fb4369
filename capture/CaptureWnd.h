// The selection window and keeper of the last still picture: it grabs a
// rectangle of the screen into a bitmap and writes that bitmap as a BMP file.
#pragma once

#include "platform/Records.h"
#include "platform/gdi/GdiObject.h"

class CCaptureWnd {
public:
    CCaptureWnd() = default;
    virtual ~CCaptureWnd() = default;
    CCaptureWnd(const CCaptureWnd&) = delete;
    CCaptureWnd& operator=(const CCaptureWnd&) = delete;

    // A new bitmap of the screen rectangle (right and bottom exclusive), cut
    // to the display, with the pointer drawn in when m_bIncludeCursor is set;
    // null after showing the failing step's message. The caller owns it.
    HBITMAP GrabScreen(int left, int top, int right, int bottom);

    // Writes m_bitmap to `pszFile` as an uncompressed BMP in the bitmap's own
    // depth; failures are shown to the person, not returned.
    void writeBMP(LPCTSTR pszFile, HDC hdc);

    CBitmap m_bitmap;
    BOOL m_bHaveImage = 0;
    BOOL m_bIncludeCursor = 0;

private:
    HBITMAP GrabFailed(const char* text);
    void DrawPointer(HDC hMemDC, int left, int top);
};
