// Bitmaps: creation in the display's format, description, release and
// conversion into device-independent rows.
#include "platform/Fault.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/PixelConvert.h"
#include "platform/gdi/XDisplay.h"

#include <algorithm>
#include <cstring>

using platform::fault::Hit;
using namespace platform::gdi;

namespace {

HBITMAP NewDisplayBitmap(XDisplay& d, int width, int height) {
    auto* b = new HBITMAP__;
    b->width = width;
    b->height = height;
    b->format = d.Format();
    b->stride = d.StrideFor(width);
    const std::size_t bytes = std::size_t(b->stride) * std::size_t(height);
    if (ShmPool* pool = d.Shm()) {
        b->shm = pool->Acquire(bytes);
        if (!b->shm)
            d.DisableShm("the server did not attach a segment");
    }
    if (b->shm) {
        b->bits = b->shm.Data();
    } else {
        b->heap.assign(bytes, 0);
        b->bits = b->heap.data();
    }
    Register(b);
    return b;
}

bool ValidDibFormat(const BITMAPINFOHEADER& h) {
    switch (h.biBitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        return h.biCompression == BI_RGB && h.biWidth > 0 && h.biHeight != 0;
    default:
        return false;
    }
}

// The colour table of the device-independent rows, and whether the source's
// own 8-bit indices can be copied as they are.
bool FillColourTable(HBITMAP bm, int bitCount, RGBQUAD* table) {
    if (bitCount > 8)
        return false;
    const bool ownIndices =
        bitCount == 8 && bm->format.bitsPerPixel == 8 && bm->format.HasPalette();
    const std::vector<RGBQUAD> palette = ownIndices ? bm->palette : StandardPalette(bitCount);
    std::memcpy(table, palette.data(), palette.size() * sizeof(RGBQUAD));
    return ownIndices;
}

} // namespace

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
    HDC dc = FindDC(hdc);
    if (Hit("CreateCompatibleBitmap") || !dc || width <= 0 || height <= 0)
        return nullptr;
    if (!dc->display)
        return NewHeapBitmap(width, height, dc->bitmap->format);
    XDisplay* d = XDisplay::Get();
    return d ? NewDisplayBitmap(*d, width, height) : nullptr;
}

BOOL DeleteObject(HGDIOBJ object) {
    Object* o = FindBitmap(object);
    if (!o)
        o = FindPen(object);
    if (!o)
        o = FindBrush(object);
    if (!o)
        return FALSE;
    // A bitmap selected into a device context cannot go, as on the platform.
    if (o->kind == Kind::Bitmap && static_cast<HBITMAP>(o)->selectedInto)
        return FALSE;
    if (o->stock)
        return TRUE;
    Unregister(o);
    delete o;
    return TRUE;
}

int GetObject(HGDIOBJ object, int size, void* out) {
    HBITMAP bm = FindBitmap(object);
    if (Hit("GetObject") || !bm)
        return 0;
    if (!out)
        return int(sizeof(BITMAP));
    if (size < int(sizeof(BITMAP)))
        return 0;
    BITMAP info{};
    info.bmWidth = bm->width;
    info.bmHeight = bm->height;
    info.bmWidthBytes = bm->stride;
    info.bmPlanes = 1;
    info.bmBitsPixel = WORD(bm->format.bitsPerPixel);
    // Pixels that lie as a 32-bit top-down DIB does (a 32-bit display's)
    // can be read in place, as a DIB section's are; the others as a
    // device-dependent bitmap's, through GetDIBits.
    const bool dib = bm->format.IsBgrx() && bm->stride == 4 * bm->width;
    if (size < int(sizeof(DIBSECTION)) || !dib) {
        std::memcpy(out, &info, sizeof info);
        return int(sizeof(BITMAP));
    }
    DIBSECTION section{};
    section.dsBm = info;
    section.dsBm.bmBits = bm->bits;
    section.dsBmih =
        BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER),       bm->width, -bm->height, 1, 32, BI_RGB,
                         DWORD(bm->stride * bm->height), 0,         0,           0, 0};
    std::memcpy(out, &section, sizeof section);
    return int(sizeof(DIBSECTION));
}

int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info,
              UINT usage) {
    HBITMAP bm = FindBitmap(bitmap);
    if (Hit("GetDIBits") || !FindDC(hdc) || !bm || !info || usage != DIB_RGB_COLORS)
        return 0;
    BITMAPINFOHEADER& h = info->bmiHeader;
    if (!ValidDibFormat(h))
        return 0;
    const int dibHeight = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    const bool ownIndices = FillColourTable(bm, h.biBitCount, info->bmiColors);
    if (!bits)
        return dibHeight;
    const int width = std::min(int(h.biWidth), bm->width);
    const int stride = DibStride(h.biWidth, h.biBitCount);
    const int first = int(start);
    const int count = std::max(0, std::min({int(lines), dibHeight - first, bm->height - first}));
    auto* dst = static_cast<unsigned char*>(bits);
    std::vector<Rgb> row(static_cast<std::size_t>(width));
    for (int i = 0; i < count; ++i) {
        // Scan line 0 is the bottom row of a bottom-up layout, the top of a top-down one.
        const int line = first + i;
        const int srcY = h.biHeight > 0 ? bm->height - 1 - line : line;
        unsigned char* out = dst + std::size_t(i) * std::size_t(stride);
        const unsigned char* in = bm->Row(srcY);
        if (bm->format.IsBgrx() && h.biBitCount == 24) {
            BgrxToBgr24(in, 0, out, 0, width, 1);
        } else if (bm->format.IsBgrx() && h.biBitCount == 32) {
            BgrxToBgr32(in, 0, out, 0, width, 1);
        } else if (ownIndices) {
            std::memcpy(out, in, std::size_t(width));
        } else {
            DecodeRow(in, bm->format, bm->palette, width, row.data());
            EncodeRow(row.data(), width, h.biBitCount, out);
        }
        // Padding bytes are defined, so files written from the rows are too.
        const int used = (width * h.biBitCount + 7) / 8;
        std::memset(out + used, 0, std::size_t(stride - used));
    }
    if (h.biSizeImage == 0)
        h.biSizeImage = DWORD(stride) * DWORD(dibHeight);
    return count;
}
