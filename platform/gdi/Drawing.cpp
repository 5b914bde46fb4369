// Pens, brushes, mixes and rectangles, on windows (through X) and on memory
// bitmaps (in software).
#include "platform/Fault.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/PixelConvert.h"
#include "platform/gdi/WindowDC.h"
#include "platform/gdi/XDisplay.h"

#include <algorithm>
#include <utility>

using platform::fault::Hit;
using namespace platform::gdi;

namespace {

// Draws outlined and filled rectangles for a device context, with X requests on a window's
// drawable or pixel by pixel in a memory bitmap, and makes the pens and brushes they use.
// Rectangle resolves the handle, orders the corners and picks one of the two paths. Both take
// their colours from the context's pen and brush and their mix from its rop2. A COLORREF keeps red
// in its low byte while an Rgb keeps it in bits 16 to 23, so colours are swapped round before a
// native pixel value is worked out.
Rgb ToRgb(COLORREF c) {
    return Rgb(c & 0xFF) << 16 | Rgb((c >> 8) & 0xFF) << 8 | Rgb((c >> 16) & 0xFF);
}

// The flag has to be set before Register, which reads it to decide whether the object counts as
// alive.
template <class T> T* Stock(T* object) {
    object->stock = true;
    Register(object);
    return object;
}

HPEN StockPen(COLORREF colour) {
    auto* pen = new HPEN__;
    pen->colour = colour;
    return Stock(pen);
}

HBRUSH StockBrush(COLORREF colour, bool hollow) {
    auto* brush = new HBRUSH__;
    brush->colour = colour;
    brush->hollow = hollow;
    return Stock(brush);
}

unsigned long XPixelFor(XDisplay& d, COLORREF colour) {
    const PixelFormat& f = d.Format();
    return NativePixel(ToRgb(colour), f, f.HasPalette() ? d.ReadPalette() : std::vector<RGBQUAD>{});
}

// Right and bottom exclusive, corners in any order, as the platform draws.
void Normalise(int& l, int& t, int& r, int& b) {
    if (l > r)
        std::swap(l, r);
    if (t > b)
        std::swap(t, b);
}

BOOL DrawOnWindow(HDC dc, int l, int t, int r, int b) {
    XDisplay* d = XDisplay::Get();
    if (!d)
        return FALSE;
    XGCValues v{};
    // R2_NOT alone inverts; other mixes copy. GXinvert flips the destination bits whatever the
    // foreground is.
    v.function = dc->rop2 == R2_NOT ? GXinvert : GXcopy;
    // Without IncludeInferiors, X would clip the drawing out of child windows.
    v.subwindow_mode = IncludeInferiors;
    v.line_width = 0;
    v.foreground = XPixelFor(*d, dc->brush->colour);
    GC gc = XCreateGC(d->Dpy(), dc->drawable,
                      GCFunction | GCSubwindowMode | GCLineWidth | GCForeground, &v);
    const int x = l + dc->originX, y = t + dc->originY;
    // The fill stays inside the one-pixel outline: l = 10 and r = 20 fill columns 11 to 18. An
    // overlap would invert the border twice under R2_NOT and so erase it. The test also keeps the
    // unsigned sizes from wrapping.
    if (!dc->brush->hollow && r - l > 2 && b - t > 2)
        XFillRectangle(d->Dpy(), dc->drawable, gc, x + 1, y + 1, unsigned(r - l - 2),
                       unsigned(b - t - 2));
    XSetForeground(d->Dpy(), gc, XPixelFor(*d, dc->pen->colour));
    // XDrawRectangle covers one pixel more than the width and height it is given, so l = 10 and r
    // = 20 pass 9 and touch columns 10 to 19.
    XDrawRectangle(d->Dpy(), dc->drawable, gc, x, y, unsigned(r - l - 1), unsigned(b - t - 1));
    XFreeGC(d->Dpy(), gc);
    XFlush(d->Dpy());
    return TRUE;
}

// Clips to the bitmap, so callers may pass points outside it. Under R2_NOT the given value is
// replaced by the inverted old pixel.
void Plot(HBITMAP bm, int x, int y, int rop2, std::uint32_t value) {
    if (x < 0 || y < 0 || x >= bm->width || y >= bm->height)
        return;
    unsigned char* row = bm->Row(y);
    if (rop2 == R2_NOT) {
        const int bits = bm->format.bitsPerPixel;
        // Shifting a 32-bit one by 32 is undefined, hence the separate case; 8 bits give 0xFF.
        const std::uint32_t all = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
        const Rgb under = ReadPixel(row, x, bm->format, bm->palette);
        value = NativePixel(under, bm->format, bm->palette) ^ all;
    }
    WritePixel(row, x, value, bm->format);
}

BOOL DrawOnBitmap(HDC dc, int l, int t, int r, int b) {
    HBITMAP bm = dc->bitmap;
    if (!dc->brush->hollow) {
        const std::uint32_t fill = NativePixel(ToRgb(dc->brush->colour), bm->format, bm->palette);
        for (int y = t + 1; y < b - 1; ++y)
            for (int x = l + 1; x < r - 1; ++x)
                Plot(bm, x, y, dc->rop2, fill);
    }
    const std::uint32_t pen = NativePixel(ToRgb(dc->pen->colour), bm->format, bm->palette);
    for (int x = l; x < r; ++x) {
        Plot(bm, x, t, dc->rop2, pen);
        // A rectangle one row high has the same top and bottom row; plotting it twice would cancel
        // an inversion.
        if (b - 1 > t)
            Plot(bm, x, b - 1, dc->rop2, pen);
    }
    // The sides leave out the corners, which the rows above have already plotted.
    for (int y = t + 1; y < b - 1; ++y) {
        Plot(bm, l, y, dc->rop2, pen);
        if (r - 1 > l)
            Plot(bm, r - 1, y, dc->rop2, pen);
    }
    return TRUE;
}

} // namespace

namespace platform::gdi {

HPEN DefaultPen() {
    static HPEN pen = StockPen(RGB(0, 0, 0));
    return pen;
}

HBRUSH DefaultBrush() {
    static HBRUSH brush = StockBrush(RGB(255, 255, 255), false);
    return brush;
}

HDC NewWindowDC(unsigned long drawable, int originX, int originY) {
    if (Hit("GetDC"))
        return nullptr;
    auto* dc = new HDC__;
    dc->drawable = drawable;
    dc->originX = originX;
    dc->originY = originY;
    // DrawOnWindow dereferences the pen and brush unchecked, so a context must hold both from the
    // start.
    dc->pen = DefaultPen();
    dc->brush = DefaultBrush();
    Register(dc);
    return dc;
}

} // namespace platform::gdi

HPEN CreatePen(int, int width, COLORREF colour) {
    if (Hit("CreatePen"))
        return nullptr;
    auto* pen = new HPEN__;
    pen->colour = colour;
    pen->width = width;
    Register(pen);
    return pen;
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    if (Hit("CreateSolidBrush"))
        return nullptr;
    auto* brush = new HBRUSH__;
    brush->colour = colour;
    Register(brush);
    return brush;
}

HGDIOBJ GetStockObject(int index) {
    // This is the same handle that new window contexts start with, not a second white brush.
    static HBRUSH white = DefaultBrush();
    static HBRUSH gray = StockBrush(RGB(128, 128, 128), false);
    static HBRUSH black = StockBrush(RGB(0, 0, 0), false);
    static HBRUSH hollow = StockBrush(0, true);
    switch (index) {
    case WHITE_BRUSH:
        return white;
    case GRAY_BRUSH:
        return gray;
    case BLACK_BRUSH:
        return black;
    case NULL_BRUSH:
        return hollow;
    case BLACK_PEN:
        return DefaultPen();
    default:
        return nullptr;
    }
}

int SetROP2(HDC hdc, int mode) {
    HDC dc = FindDC(hdc);
    if (!dc)
        return 0;
    return std::exchange(dc->rop2, mode);
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    HDC dc = FindDC(hdc);
    if (Hit("Rectangle") || !dc || dc->display)
        return FALSE;
    Normalise(left, top, right, bottom);
    // An empty rectangle succeeds with nothing drawn; going on would pass a wrapped unsigned size
    // to X.
    if (right - left < 1 || bottom - top < 1)
        return TRUE;
    return dc->bitmap ? DrawOnBitmap(dc, left, top, right, bottom)
                      : DrawOnWindow(dc, left, top, right, bottom);
}
