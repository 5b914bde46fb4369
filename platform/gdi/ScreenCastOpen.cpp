// The screen cast opened for grabs, nudged through XWayland when it sends
// nothing of a still screen.
#include "platform/gdi/ScreenCastOpen.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/XDisplay.h"
#include "platform/screencast/ScreenCast.h"

#include <X11/Xutil.h>

namespace platform::gdi {
namespace {

// wlroots sends a screen cast's pictures only of what changed, and after
// its first cast nothing of a still screen. A fully transparent pixel
// shown until the picture has come is a change that changes no picture.
void Nudge(bool on) {
    static Window shown = 0;
    static Colormap colours = 0;
    XDisplay* d = XDisplay::Get();
    if (!d)
        return;
    if (!on) {
        if (shown) {
            XDestroyWindow(d->Dpy(), shown);
            XFreeColormap(d->Dpy(), colours);
            XSync(d->Dpy(), False);
        }
        shown = 0;
        return;
    }
    XVisualInfo visual{};
    if (shown || !XMatchVisualInfo(d->Dpy(), DefaultScreen(d->Dpy()), 32, TrueColor, &visual))
        return;
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.colormap = colours = XCreateColormap(d->Dpy(), d->Root(), visual.visual, AllocNone);
    a.background_pixel = 0;
    a.border_pixel = 0;
    shown = XCreateWindow(d->Dpy(), d->Root(), 0, 0, 1, 1, 0, 32, InputOutput, visual.visual,
                          CWOverrideRedirect | CWColormap | CWBackPixel | CWBorderPixel, &a);
    XMapWindow(d->Dpy(), shown);
    XSync(d->Dpy(), False);
}

} // namespace

std::string OpenScreenCast() {
    return screencast::Open(PointerInScreenGrabs(), Nudge);
}

bool ScreenCastReady() {
    return screencast::Width() != 0 || OpenScreenCast().empty();
}

} // namespace platform::gdi
