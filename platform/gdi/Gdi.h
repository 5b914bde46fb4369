// Display and bitmap services on Xlib: device contexts, bitmaps in the
// display's own format, pixel conversion, the pointer's shape and position.
//
// All calls belong to the user-interface thread. Every object made here is
// released by whoever made it; LiveObjects() counts what is still alive so
// tests can catch a bitmap that nobody deleted.
#pragma once

#include "platform/Records.h"

#include <cstddef>
#include <string>

struct HDC__;
struct HBITMAP__;
struct HICON__;
struct HPEN__;
struct HBRUSH__;
using HDC = HDC__*;
using HBITMAP = HBITMAP__*;
using HICON = HICON__*;
using HCURSOR = HICON;
using HPEN = HPEN__*;
using HBRUSH = HBRUSH__*;
using HGDIOBJ = void*;

using COLORREF = DWORD;
constexpr COLORREF RGB(int r, int g, int b) {
    return COLORREF(r & 0xFF) | (COLORREF(g & 0xFF) << 8) | (COLORREF(b & 0xFF) << 16);
}

struct DEVMODE;

struct ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor;
};

constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr UINT DIB_RGB_COLORS = 0;

constexpr int PS_SOLID = 0;
constexpr int WHITE_BRUSH = 0;
constexpr int GRAY_BRUSH = 2;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int BLACK_PEN = 7;
constexpr int R2_NOT = 6;
constexpr int R2_COPYPEN = 13;

// "DISPLAY" gives a device context on the default screen of the X display
// named by $DISPLAY; null when there is no display.
HDC CreateDC(LPCTSTR driver, LPCTSTR device, LPCTSTR output, const DEVMODE* init);
// A memory device context holding a 1 x 1 monochrome bitmap, like the platform's.
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
int GetDeviceCaps(HDC hdc, int index);
int GetSystemMetrics(int index);

// A bitmap in the format of what `hdc` shows: the display's format for the
// display's device context, the selected bitmap's format for a memory one.
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
// Selects a bitmap into a memory device context, or a pen or brush into any
// device context; returns the object of that kind it displaces.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
int GetObject(HGDIOBJ object, int size, void* out);

HPEN CreatePen(int style, int width, COLORREF colour);
HBRUSH CreateSolidBrush(COLORREF colour);
// Stock pens and brushes belong to the system; deleting them does nothing.
HGDIOBJ GetStockObject(int index);
// The mix of later drawing: R2_NOT inverts what is under the pen, so
// drawing the same outline twice restores the pixels. Returns the previous mix.
int SetROP2(HDC hdc, int mode);
// The outline in the pen, the inside in the brush; right and bottom exclusive,
// corners in any order. On a window's device context it draws on the screen.
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);

// Copies pixels into a memory device context's bitmap, from the screen as
// the run's screen source gives it (platform/gdi/ScreenSources.h) or from
// another memory device context. Only SRCCOPY.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);

// Converts a bitmap into the layout the header asks for: 1, 4, 8, 16 (5-5-5),
// 24 or 32 bits per pixel, rows bottom-up for a positive height, each padded
// to 4 bytes; fills the colour table for 8 bits or fewer. Returns the number
// of scan lines copied, 0 on failure.
int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info,
              UINT usage);

// The current pointer shape, from XFixes; the handle belongs to the system
// and stays valid until the next GetCursor.
HCURSOR GetCursor();
BOOL GetCursorPos(POINT* point);
// Hot spot and two new bitmaps (mask, colour) that the caller deletes.
BOOL GetIconInfo(HICON icon, ICONINFO* info);
// Draws the shape with its top-left corner at (x, y), blended by its alpha
// and clipped to the bitmap selected into `hdc`.
BOOL DrawIcon(HDC hdc, int x, int y, HICON icon);

namespace platform::gdi {

// Device contexts and bitmaps alive now (stock objects and the system's
// pointer shape excepted).
std::size_t LiveObjects();

// Closes the connection to the X display, so that the next call opens the
// display that $DISPLAY names then. Refused (false) while objects are alive.
bool CloseDisplay();

// Whether grabs go through MIT-SHM on the current connection.
bool UsesSharedMemory();

// A number that the shape GetCursor gave keeps until the pointer's shape
// changes (the server's serial of it), so that a picture with the pointer
// drawn in can tell whether it must be drawn anew; 0 for no shape.
unsigned long CursorSerial(HCURSOR cursor);

// The connection to the X display was lost (the server ended, the network
// went). Xlib would end the program there; instead every call on the
// connection fails from then on, so the program can save what it has.
bool DisplayLost();
// Called once, on the thread that noticed, from inside the X call that
// failed; it may end the program. Without one, DisplayLost() is all.
void OnDisplayLost(void (*handler)());
// Makes another connection of this process (a toolkit's Display*) outlive
// a lost display the same way, taking back the loss handling that the
// toolkit installed for itself.
void SurviveDisplayLoss(void* otherDisplay);

} // namespace platform::gdi
