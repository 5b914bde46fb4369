// Device contexts: the display's and memory ones, selection and BitBlt.
#include "platform/Fault.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/ScreenCastOpen.h"
#include "platform/gdi/XDisplay.h"
#include "platform/screencast/ScreenCast.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

using platform::fault::Hit;
using namespace platform::gdi;

namespace {

// Clips a copy of `width` x `height` pixels to (x, y) in a destination of
// `destW` x `destH` from (sx, sy) in a source of `srcW` x `srcH`, moving both
// ends together. Returns false when nothing is left.
bool ClipCopy(int& x, int& y, int& width, int& height, int& sx, int& sy, int destW, int destH,
              int srcW, int srcH) {
    // The larger overhang past the left edge of either end is cut from both, which keeps each
    // pixel paired with its source. With x = -10, sx = 5 and width = 100, dx0 is 10, giving x = 0,
    // sx = 15 and width = 90.
    const int dx0 = std::max({0, -x, -sx});
    const int dy0 = std::max({0, -y, -sy});
    x += dx0, sx += dx0, width -= dx0;
    y += dy0, sy += dy0, height -= dy0;
    // The far edges are cut after the origins have moved, since the room left is measured from
    // them. The width can come out zero or negative here, which the return value reports.
    width = std::min({width, destW - x, srcW - sx});
    height = std::min({height, destH - y, srcH - sy});
    return width > 0 && height > 0;
}

// The fast path: rows of the whole width straight from the server into the
// bitmap's segment, where they lie in it (a rectangle narrower than the
// bitmap would come packed, not at the bitmap's stride).
bool GrabShared(XDisplay& d, HBITMAP bm, int y, int height, int sx, int sy) {
    // The image is only a description laid over the bitmap's own segment from row `y` on, so the
    // server writes the pixels in place and no copy follows.
    XImage* image = XShmCreateImage(d.Dpy(), d.ScreenVisual(), unsigned(d.Depth()), ZPixmap,
                                    reinterpret_cast<char*>(bm->Row(y)), bm->shm.Info(),
                                    unsigned(bm->width), unsigned(height));
    if (!image)
        return false;
    // With any other row length the rows would land at the wrong offsets in the bitmap; Grab then
    // falls back to GrabPlain.
    bool ok = image->bytes_per_line == bm->stride;
    if (ok) {
        // The request waits for its reply and fails with an error: no more
        // trips to the server than that one, every frame.
        XErrorTrap trap(d.Dpy(), false);
        ok = XShmGetImage(d.Dpy(), d.Root(), image, sx, sy, AllPlanes);
    }
    // The pixels belong to the bitmap, so the image lets go of them before it is destroyed.
    image->data = nullptr;
    XDestroyImage(image);
    return ok;
}

bool GrabPlain(XDisplay& d, HBITMAP bm, int x, int y, int width, int height, int sx, int sy) {
    XErrorTrap trap(d.Dpy());
    XImage* image =
        XGetImage(d.Dpy(), d.Root(), sx, sy, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    const int bytes = bm->format.bitsPerPixel / 8;
    // Nothing is converted here: a different pixel size or byte order makes the grab fail rather
    // than store wrong colours.
    const bool sameLayout = image->bits_per_pixel == bm->format.bitsPerPixel &&
                            (image->byte_order == MSBFirst) == bm->format.msbFirst;
    if (sameLayout) {
        // Rows are copied one at a time because the image's row length can differ from the
        // bitmap's stride, and the rectangle may start at any `x`.
        for (int row = 0; row < height; ++row)
            std::memcpy(bm->Row(y + row) + x * bytes, image->data + row * image->bytes_per_line,
                        std::size_t(width * bytes));
    }
    XDestroyImage(image);
    return sameLayout && trap.Sync() == Success;
}

// From the portal's screen cast, whose pixels are the display's 32-bit ones.
BOOL GrabFromCast(HBITMAP bm, int x, int y, int width, int height, int sx, int sy) {
    // The offset and the copy below count four bytes a pixel.
    if (bm->format.bitsPerPixel != 32)
        return FALSE;
    if (!ScreenCastReady())
        return FALSE;
    const platform::screencast::Placement m = platform::screencast::Monitor();
    // ClipCopy measures the source from 0, so it gets the monitor's far edges rather than its
    // size: a monitor at x = 1920 that is 1280 wide gives 3200. `sx` and `sy` stay in the same
    // coordinates as `m.x` and `m.y`.
    if (!ClipCopy(x, y, width, height, sx, sy, bm->width, bm->height, m.x + m.width,
                  m.y + m.height))
        return TRUE;
    return platform::screencast::Grab(bm->Row(y) + x * 4, std::size_t(bm->stride), width, height,
                                      sx, sy)
               ? TRUE
               : FALSE;
}

// Chooses the source of the screen's pixels: the portal's cast when captures go through it,
// otherwise the X server, first by shared memory and then by a plain request.
BOOL Grab(HBITMAP bm, int x, int y, int width, int height, int sx, int sy) {
    if (CapturesThroughPortal())
        return GrabFromCast(bm, x, y, width, height, sx, sy);
    XDisplay* d = XDisplay::Get();
    if (!d || bm->format.bitsPerPixel != d->Format().bitsPerPixel)
        return FALSE;
    // A rectangle wholly outside either end counts as success and leaves the bitmap as it was.
    if (!ClipCopy(x, y, width, height, sx, sy, bm->width, bm->height, d->Width(), d->Height()))
        return TRUE;
    // The pixels of such a display are indices, so the palette is read anew with each grab;
    // GetDIBits later decodes the rows with it.
    if (bm->format.HasPalette())
        bm->palette = d->ReadPalette();
    // Tested after clipping, so a request that reaches past both sides of the bitmap still
    // qualifies once it is cut to the full width.
    const bool rows = x == 0 && width == bm->width;
    // A failed shared grab is not final: GrabPlain fetches the same rectangle again and overwrites
    // whatever was stored.
    if (rows && bm->shm && GrabShared(*d, bm, y, height, sx, sy))
        return TRUE;
    return GrabPlain(*d, bm, x, y, width, height, sx, sy) ? TRUE : FALSE;
}

BOOL CopyBitmap(HBITMAP dest, int x, int y, int width, int height, HBITMAP src, int sx, int sy) {
    if (dest->format.bitsPerPixel != src->format.bitsPerPixel)
        return FALSE;
    if (!ClipCopy(x, y, width, height, sx, sy, dest->width, dest->height, src->width, src->height))
        return TRUE;
    const int bpp = dest->format.bitsPerPixel;
    for (int row = 0; row < height; ++row) {
        if (bpp >= 8) {
            // Source and destination can be the same bitmap, so a row may overlap itself, which
            // memcpy does not allow.
            std::memmove(dest->Row(y + row) + x * bpp / 8, src->Row(sy + row) + sx * bpp / 8,
                         std::size_t(width * bpp / 8));
        } else {
            // Pixels here are single bits, the leftmost in the high bit. Destination column 10 is
            // in byte 1 under the mask 0x80 >> 2 = 0x20; the other bits of that byte are kept.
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
    auto* dc = new HDC__;
    // A display context is given no bitmap, so code that takes either kind of context must test
    // `display` before it touches `bitmap`.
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
    // A memory context starts with the stock bitmap, so its `bitmap` can be used without a null
    // check and the first SelectObject has something to hand back.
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
    // Frees the bitmap for other contexts and for DeleteObject, which refuses one that is still
    // selected. The bitmap itself is not deleted with the context.
    if (dc->bitmap)
        dc->bitmap->selectedInto = nullptr;
    Unregister(dc);
    delete dc;
    return TRUE;
}

int GetDeviceCaps(HDC hdc, int index) {
    HDC dc = FindDC(hdc);
    XDisplay* d = XDisplay::Get();
    // Without a display the answer is 0 even for a memory context, whose values come from its
    // bitmap.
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
    // Pens and brushes are swapped without a mark of where they are in use, so one may sit in
    // several contexts at once; only bitmaps are tracked.
    if (HPEN pen = FindPen(object))
        return std::exchange(dc->pen, pen);
    if (HBRUSH brush = FindBrush(object))
        return std::exchange(dc->brush, brush);
    HBITMAP bm = FindBitmap(object);
    // Only memory device contexts hold bitmaps, and a bitmap sits in one at a time.
    if (!dc || dc->display || !bm || (bm->selectedInto && bm->selectedInto != dc))
        return nullptr;
    HBITMAP previous = dc->bitmap;
    // Cleared before the new mark is set: when the bitmap already selected here is selected again,
    // both are the same object and the mark must survive.
    previous->selectedInto = nullptr;
    dc->bitmap = bm;
    // The stock bitmap is shared by new memory contexts, so it is never marked; a mark would make
    // the check above refuse it to every other context.
    if (!bm->stock)
        bm->selectedInto = dc;
    return previous;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
    if (Hit("BitBlt"))
        return FALSE;
    HDC d = FindDC(dest);
    HDC s = FindDC(src);
    // The destination must be a memory context and the operation a plain copy; nothing is ever
    // drawn onto the display.
    if (!d || !s || d->display || rop != SRCCOPY)
        return FALSE;
    if (s->display)
        return Grab(d->bitmap, x, y, width, height, srcX, srcY);
    return CopyBitmap(d->bitmap, x, y, width, height, s->bitmap, srcX, srcY);
}

namespace platform::gdi {

bool CloseDisplay() {
    // Bitmaps may hold segments from the display's pool, so the display stays open until no object
    // is left. A false result means that nothing was closed.
    if (LiveObjects() != 0)
        return false;
    XDisplay::Close();
    return true;
}

bool UsesSharedMemory() {
    XDisplay* d = XDisplay::Get();
    // Tells whether the display has a pool, not whether a particular bitmap got a segment from it.
    return d && d->Shm();
}

} // namespace platform::gdi
