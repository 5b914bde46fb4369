// A still of the screen as an X pixmap, from the screen source.
#include "platform/gdi/ScreenStill.h"

#include "platform/gdi/ScreenSources.h"
#include "platform/gdi/XDisplay.h"

#include <X11/Xutil.h>
#include <vector>

namespace platform::gdi {

// Grabs the rectangle into a tightly packed client-side buffer, wraps that in an XImage and
// uploads it to a new pixmap. It works only on displays of 32 bits per pixel, since buffer and
// image both count 4 bytes a pixel. The pixmap is created after the last check that can return 0,
// so those returns leave nothing to free. XPutImage has copied the pixels by the time it returns,
// so the buffer may go with the function.
unsigned long ScreenStillPixmap(int x, int y, int width, int height) {
    XDisplay* d = XDisplay::Get();
    if (!d || d->Format().bitsPerPixel != 32 || width <= 0 || height <= 0)
        return 0;
    std::vector<char> pixels(std::size_t(width) * std::size_t(height) * 4);
    const GrabTarget into{reinterpret_cast<unsigned char*>(pixels.data()),
                          std::size_t(width) * 4,
                          width,
                          height,
                          32,
                          nullptr};
    if (!ChosenScreenSource().Grab(into, 0, 0, width, height, x, y))
        return 0;
    XImage* image = XCreateImage(d->Dpy(), d->ScreenVisual(), unsigned(d->Depth()), ZPixmap, 0,
                                 pixels.data(), unsigned(width), unsigned(height), 32, width * 4);
    if (!image)
        return 0;
    const Pixmap still =
        XCreatePixmap(d->Dpy(), d->Root(), unsigned(width), unsigned(height), unsigned(d->Depth()));
    GC gc = XCreateGC(d->Dpy(), still, 0, nullptr);
    XPutImage(d->Dpy(), still, gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
    XFreeGC(d->Dpy(), gc);
    image->data = nullptr; // the vector's
    XDestroyImage(image);
    return still;
}

} // namespace platform::gdi
