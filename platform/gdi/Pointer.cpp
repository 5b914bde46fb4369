// The pointer: its shape from XFixes, its position, and drawing it into a
// bitmap blended by its alpha.
#include "platform/Fault.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/PixelConvert.h"
#include "platform/gdi/ScreenSources.h"
#include "platform/gdi/XDisplay.h"

#include <X11/extensions/Xfixes.h>
#include <algorithm>
#include <memory>

using platform::fault::Hit;
using namespace platform::gdi;

namespace {

// The system's current shape: one object, refreshed by every GetCursor.
HICON SystemCursor() {
    // The initializer runs at the first call only, so the object is registered once and the handle
    // stays the same for the run. A new shape therefore shows in the serial, not in the handle.
    static HICON cursor = [] {
        auto* c = new HICON__;
        c->stock = true;
        Register(c);
        return c;
    }();
    return cursor;
}

// The mask drops the higher channels that the shift leaves in place: for 0x80402010, shift 24
// gives 128 and shift 16 gives 64.
int Channel(std::uint32_t argb, int shift) {
    return int(argb >> shift) & 0xFF;
}

// Premultiplied source over the destination.
Rgb Blend(std::uint32_t argb, Rgb under) {
    const int alpha = Channel(argb, 24);
    Rgb out = 0;
    for (int shift : {16, 8, 0}) {
        // Adding 127 rounds the division to the nearest whole. With argb 0x80400000 over white,
        // alpha is 128 and red becomes 64 + (255 * 127 + 127) / 255 = 64 + 127 = 191.
        const int v = Channel(argb, shift) + (Channel(under, shift) * (255 - alpha) + 127) / 255;
        // A source channel larger than its alpha can push the sum past 255; without the cap it
        // would carry into the next channel.
        out |= Rgb(std::min(v, 255)) << shift;
    }
    return out;
}

void DrawInto(HBITMAP bm, int x, int y, const HICON__& icon) {
    // Clips in the icon's own coordinates: at x = -5 drawing starts with icon column 5, which
    // lands in bitmap column 0. An icon wholly outside gives an empty range, and the loops do not
    // run.
    const int x0 = std::max(0, -x), y0 = std::max(0, -y);
    const int x1 = std::min(icon.width, bm->width - x), y1 = std::min(icon.height, bm->height - y);
    for (int row = y0; row < y1; ++row) {
        unsigned char* line = bm->Row(y + row);
        const std::uint32_t* src = icon.argb.data() + std::size_t(row) * std::size_t(icon.width);
        for (int col = x0; col < x1; ++col) {
            const std::uint32_t argb = src[col];
            const int alpha = Channel(argb, 24);
            if (alpha == 0)
                continue;
            // An opaque pixel replaces what is there, so the read is spared and the zero is not
            // used.
            const Rgb under = alpha == 255 ? 0 : ReadPixel(line, x + col, bm->format, bm->palette);
            const Rgb colour = alpha == 255 ? (argb & 0xFFFFFFu) : Blend(argb, under);
            WritePixel(line, x + col, NativePixel(colour, bm->format, bm->palette), bm->format);
        }
    }
}

} // namespace

HCURSOR GetCursor() {
    XDisplay* d = XDisplay::Get();
    // A source that draws the pointer into its pictures leaves none to draw.
    if (Hit("GetCursor") || !d || !d->HasXFixes() ||
        platform::gdi::ChosenScreenSource().DrawsPointer())
        return nullptr;
    XFixesCursorImage* image = XFixesGetCursorImage(d->Dpy());
    if (!image)
        return nullptr;
    // The shared object is touched only once an image has come; a failed call leaves the last
    // shape as it was.
    HICON c = SystemCursor();
    c->width = image->width;
    c->height = image->height;
    c->xHot = image->xhot;
    c->yHot = image->yhot;
    c->serial = image->cursor_serial;
    // XFixes hands 32-bit pixels in longs.
    c->argb.assign(image->pixels, image->pixels + std::size_t(image->width) * image->height);
    XFree(image);
    return c;
}

// Tells the serial stored by the last GetCursor without asking the server, and 0 for a handle that
// is not found.
unsigned long platform::gdi::CursorSerial(HCURSOR cursor) {
    HICON c = FindCursor(cursor);
    return c ? c->serial : 0;
}

BOOL GetCursorPos(POINT* point) {
    XDisplay* d = XDisplay::Get();
    if (Hit("GetCursorPos") || !d || !point)
        return FALSE;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    // False means that the pointer is on another screen of the display; the caller's point then
    // stays untouched.
    if (!XQueryPointer(d->Dpy(), d->Root(), &root, &child, &rootX, &rootY, &winX, &winY, &mask))
        return FALSE;
    point->x = rootX;
    point->y = rootY;
    return TRUE;
}

// Makes two new bitmaps at every call and keeps neither, so they are the caller's to delete. The
// FALSE in the result marks a cursor, for which the hot spot counts.
BOOL GetIconInfo(HICON icon, ICONINFO* info) {
    HICON c = FindCursor(icon);
    if (Hit("GetIconInfo") || !c || !info || c->width <= 0 || c->height <= 0)
        return FALSE;
    HBITMAP mask = NewHeapBitmap(c->width, c->height, MonochromeFormat());
    HBITMAP colour = NewHeapBitmap(c->width, c->height, ArgbFormat());
    for (int y = 0; y < c->height; ++y) {
        for (int x = 0; x < c->width; ++x) {
            const std::uint32_t argb =
                c->argb[std::size_t(y) * std::size_t(c->width) + std::size_t(x)];
            // The AND mask keeps the screen where the shape is transparent.
            WritePixel(mask->Row(y), x, (argb >> 24) == 0 ? 1 : 0, mask->format);
            // The pixel goes in whole, with its alpha and its premultiplied colours.
            WritePixel(colour->Row(y), x, argb, colour->format);
        }
    }
    *info = ICONINFO{FALSE, DWORD(c->xHot), DWORD(c->yHot), mask, colour};
    return TRUE;
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) {
    HDC dc = FindDC(hdc);
    HICON c = FindCursor(icon);
    if (Hit("DrawIcon") || !dc || dc->display || !c)
        return FALSE;
    // The shape's top-left corner goes to (x, y); a caller that has the pointer's position must
    // subtract the hot spot first.
    DrawInto(dc->bitmap, x, y, *c);
    return TRUE;
}
