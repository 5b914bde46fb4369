// Grabs of the X display's root window.
#include "platform/gdi/X11Source.h"

#include "platform/gdi/DamageWatch.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/XDisplay.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <cstring>

namespace platform::gdi {
namespace {

// The fast path: rows of the whole width straight from the server into the
// bitmap's segment, where they lie in it (a rectangle narrower than the
// bitmap would come packed, not at the bitmap's stride).
bool GrabShared(XDisplay& d, HBITMAP bm, int y, int height, int sx, int sy) {
    XImage* image = XShmCreateImage(d.Dpy(), d.ScreenVisual(), unsigned(d.Depth()), ZPixmap,
                                    reinterpret_cast<char*>(bm->Row(y)), bm->shm.Info(),
                                    unsigned(bm->width), unsigned(height));
    if (!image)
        return false;
    bool ok = image->bytes_per_line == bm->stride;
    if (ok) {
        // The request waits for its reply and fails with an error: no more
        // trips to the server than that one, every frame.
        XErrorTrap trap(d.Dpy(), false);
        ok = XShmGetImage(d.Dpy(), d.Root(), image, sx, sy, AllPlanes);
    }
    image->data = nullptr;
    XDestroyImage(image);
    return ok;
}

bool GrabPlain(XDisplay& d, const GrabTarget& into, int x, int y, int width, int height, int sx,
               int sy, bool msbFirst) {
    XErrorTrap trap(d.Dpy());
    XImage* image =
        XGetImage(d.Dpy(), d.Root(), sx, sy, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    const int bytes = into.bitsPerPixel / 8;
    const bool sameLayout =
        image->bits_per_pixel == into.bitsPerPixel && (image->byte_order == MSBFirst) == msbFirst;
    if (sameLayout) {
        for (int row = 0; row < height; ++row)
            std::memcpy(into.bits + std::size_t(y + row) * into.stride + std::size_t(x * bytes),
                        image->data + row * image->bytes_per_line, std::size_t(width * bytes));
    }
    XDestroyImage(image);
    return sameLayout && trap.Sync() == Success;
}

} // namespace

bool X11Source::Grab(const GrabTarget& into, int x, int y, int width, int height, int sx, int sy) {
    XDisplay* d = XDisplay::Get();
    if (!d || into.bitsPerPixel != d->Format().bitsPerPixel)
        return false;
    if (!ClipCopy(x, y, width, height, sx, sy, into.width, into.height, d->Width(), d->Height()))
        return true;
    HBITMAP bm = FindBitmap(into.bitmap);
    if (bm && bm->format.HasPalette())
        bm->palette = d->ReadPalette();
    const bool rows = x == 0 && width == into.width;
    if (rows && bm && bm->shm && GrabShared(*d, bm, y, height, sx, sy))
        return true;
    return GrabPlain(*d, into, x, y, width, height, sx, sy,
                     bm ? bm->format.msbFirst : d->Format().msbFirst);
}

std::unique_ptr<ScreenWatch> X11Source::WatchChanges() {
    return std::make_unique<DamageWatch>();
}

} // namespace platform::gdi
