// Device contexts: the display's and memory ones, selection and BitBlt.
#include "platform/Fault.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/ScreenSources.h"
#include "platform/gdi/XDisplay.h"

#include <cstring>
#include <string_view>
#include <utility>

using platform::ClipCopy;
using platform::fault::Hit;
using namespace platform::gdi;

namespace {

// From the run's screen source, into the bitmap's rows.
BOOL Grab(HBITMAP bm, int x, int y, int width, int height, int sx, int sy) {
    const platform::GrabTarget into{bm->bits,   std::size_t(bm->stride), bm->width,
                                    bm->height, bm->format.bitsPerPixel, bm};
    return ChosenScreenSource().Grab(into, x, y, width, height, sx, sy) ? TRUE : FALSE;
}

// Copies raw pixel values without converting them, which is why bitmaps of different depths are
// refused.
BOOL CopyBitmap(HBITMAP dest, int x, int y, int width, int height, HBITMAP src, int sx, int sy) {
    if (dest->format.bitsPerPixel != src->format.bitsPerPixel)
        return FALSE;
    // An area that is clipped away entirely still counts as a successful copy. The loops below
    // index rows without checks of their own, so they depend on this clipping.
    if (!ClipCopy(x, y, width, height, sx, sy, dest->width, dest->height, src->width, src->height))
        return TRUE;
    const int bpp = dest->format.bitsPerPixel;
    for (int row = 0; row < height; ++row) {
        if (bpp >= 8) {
            // At these depths a pixel starts on a byte boundary: at 24 bits, x = 10 starts at byte
            // 30 of the row.
            std::memmove(dest->Row(y + row) + x * bpp / 8, src->Row(sy + row) + sx * bpp / 8,
                         std::size_t(width * bpp / 8));
        } else {
            // The leftmost pixel is the highest bit of its byte: column 10 is bit 0x20 of byte 1.
            // Pixels are set or cleared singly, so neighbours sharing a byte outside the copied
            // area keep their values.
            for (int col = 0; col < width; ++col) {
                const bool set = (src->Row(sy + row)[(sx + col) / 8] >> (7 - (sx + col) % 8)) & 1;
                unsigned char& b = dest->Row(y + row)[(x + col) / 8];
                const unsigned char bit = static_cast<unsigned char>(0x80 >> ((x + col) % 8));
                b = set ? (b | bit) : (b & ~bit);
            }
        }
    }
    return TRUE;
}

} // namespace

HDC CreateDC(LPCTSTR driver, LPCTSTR, LPCTSTR, const DEVMODE*) {
    if (Hit("CreateDC") || !driver || std::string_view(driver) != "DISPLAY" || !XDisplay::Get())
        return nullptr;
    // The bitmap stays null here, so code must test `display` before it follows `bitmap`.
    auto* dc = new HDC__;
    dc->display = true;
    dc->pen = DefaultPen();
    dc->brush = DefaultBrush();
    Register(dc);
    return dc;
}

HDC CreateCompatibleDC(HDC) {
    if (Hit("CreateCompatibleDC"))
        return nullptr;
    auto* dc = new HDC__;
    // Starting with the stock bitmap means `bitmap` is not null in a context made here;
    // SelectObject and GetDeviceCaps follow it without a check.
    dc->bitmap = StockBitmap();
    dc->pen = DefaultPen();
    dc->brush = DefaultBrush();
    Register(dc);
    return dc;
}

BOOL DeleteDC(HDC hdc) {
    HDC dc = FindDC(hdc);
    if (!dc)
        return FALSE;
    // The bitmap outlives the context. Clearing its back link lets DeleteObject accept it again
    // and lets another context select it.
    if (dc->bitmap)
        dc->bitmap->selectedInto = nullptr;
    Unregister(dc);
    delete dc;
    return TRUE;
}

int GetDeviceCaps(HDC hdc, int index) {
    HDC dc = FindDC(hdc);
    XDisplay* d = XDisplay::Get();
    // A memory context also gets 0 here when there is no display, although its answers come from
    // its bitmap.
    if (!dc || !d)
        return 0;
    switch (index) {
    case HORZRES:
        return dc->display ? d->Width() : dc->bitmap->width;
    case VERTRES:
        return dc->display ? d->Height() : dc->bitmap->height;
    case BITSPIXEL:
        return dc->display ? d->Format().bitsPerPixel : dc->bitmap->format.bitsPerPixel;
    case PLANES:
        return 1;
    default:
        return 0;
    }
}

int GetSystemMetrics(int index) {
    XDisplay* d = XDisplay::Get();
    if (!d)
        return 0;
    switch (index) {
    case SM_CXSCREEN:
        return d->Width();
    case SM_CYSCREEN:
        return d->Height();
    default:
        return 0;
    }
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    if (Hit("SelectObject"))
        return nullptr;
    HDC dc = FindDC(hdc);
    if (!dc)
        return nullptr;
    // The handle is untyped, so the registry lookups find its kind. Pens and brushes record no
    // owner and can sit in several contexts at once.
    if (HPEN pen = FindPen(object))
        return std::exchange(dc->pen, pen);
    if (HBRUSH brush = FindBrush(object))
        return std::exchange(dc->brush, brush);
    HBITMAP bm = FindBitmap(object);
    // Only memory device contexts hold bitmaps, and a bitmap sits in one at a time.
    if (!dc || dc->display || !bm || (bm->selectedInto && bm->selectedInto != dc))
        return nullptr;
    HBITMAP previous = dc->bitmap;
    // Cleared before the new link is set: when the bitmap already selected is selected again, both
    // are the same object and the link must end up set.
    previous->selectedInto = nullptr;
    dc->bitmap = bm;
    // The stock bitmap is shared by the memory contexts, so it records no holder; a link would
    // make the other contexts fail to select it back.
    if (!bm->stock)
        bm->selectedInto = dc;
    return previous;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
    if (Hit("BitBlt"))
        return FALSE;
    HDC d = FindDC(dest);
    HDC s = FindDC(src);
    // A display context has no bitmap to write into, so it can only be the source.
    if (!d || !s || d->display || rop != SRCCOPY)
        return FALSE;
    if (s->display)
        return Grab(d->bitmap, x, y, width, height, srcX, srcY);
    return CopyBitmap(d->bitmap, x, y, width, height, s->bitmap, srcX, srcY);
}

namespace platform::gdi {

bool CloseDisplay() {
    // A live bitmap may hold a segment from the connection's shared-memory pool, so the connection
    // must not close under it.
    if (LiveObjects() != 0)
        return false;
    XDisplay::Close();
    return true;
}

bool UsesSharedMemory() {
    XDisplay* d = XDisplay::Get();
    return d && d->Shm();
}

} // namespace platform::gdi
