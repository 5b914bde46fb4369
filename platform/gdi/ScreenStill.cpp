// A still of the screen as an X pixmap, from the portal's screen cast.
#include "platform/gdi/Gdi.h"
#include "platform/gdi/ScreenCastOpen.h"
#include "platform/gdi/XDisplay.h"
#include "platform/screencast/ScreenCast.h"

#include <X11/Xutil.h>
#include <vector>

namespace platform::gdi {

// Returns a new pixmap that the caller must free, or 0 when the cast or the display cannot give
// one.
unsigned long ScreenStillPixmap(int x, int y, int width, int height) {
    XDisplay* d = XDisplay::Get();
    // The buffer, the grab and the image below all count 4 bytes to a pixel, so other layouts are
    // refused.
    if (!d || d->Format().bitsPerPixel != 32 || width <= 0 || height <= 0)
        return 0;
    if (!ScreenCastReady())
        return 0;
    std::vector<char> pixels(std::size_t(width) * std::size_t(height) * 4);
    if (!screencast::Grab(reinterpret_cast<std::uint8_t*>(pixels.data()), std::size_t(width) * 4,
                          width, height, x, y))
        return 0;
    // The image borrows the vector's memory; its row length must match the stride given to Grab.
    XImage* image = XCreateImage(d->Dpy(), d->ScreenVisual(), unsigned(d->Depth()), ZPixmap, 0,
                                 pixels.data(), unsigned(width), unsigned(height), 32, width * 4);
    if (!image)
        return 0;
    const Pixmap still =
        XCreatePixmap(d->Dpy(), d->Root(), unsigned(width), unsigned(height), unsigned(d->Depth()));
    GC gc = XCreateGC(d->Dpy(), still, 0, nullptr);
    XPutImage(d->Dpy(), still, gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
    XFreeGC(d->Dpy(), gc);
    // XDestroyImage frees the data along with the structure, so the pointer is cleared first.
    image->data = nullptr; // the vector's
    XDestroyImage(image);
    return still;
}

} // namespace platform::gdi
