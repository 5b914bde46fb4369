// The screen cast opened for grabs, nudged through XWayland when it sends
// nothing of a still screen.
#include "platform/gdi/ScreenCastOpen.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/XDisplay.h"
#include "platform/screencast/ScreenCast.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <cmath>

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

// Whether a monitor of `width` x `height` can be `said` scaled alike both
// ways: another monitor at the same place (wlroots' portal puts every one
// at the origin) is not taken for it.
bool SameShape(const screencast::Placement& said, int width, int height) {
    const double across = double(said.width) / width, down = double(said.height) / height;
    return width > 0 && height > 0 && std::abs(across - down) < 0.01 * across;
}

// A portal may give a scaled monitor's size in its own pixels (wlroots'
// does); XWayland's output at the same place has the logical size that X
// windows, and so the areas grabbed, are measured in.
void PlaceLikeX(XDisplay& d) {
    int events = 0, errors = 0;
    if (!XRRQueryExtension(d.Dpy(), &events, &errors))
        return;
    XRRScreenResources* screen = XRRGetScreenResourcesCurrent(d.Dpy(), d.Root());
    if (!screen)
        return;
    const screencast::Placement said = screencast::Monitor();
    for (int i = 0; i < screen->ncrtc; ++i) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(d.Dpy(), screen, screen->crtcs[i]);
        if (!crtc)
            continue;
        if (crtc->mode != None && crtc->x == said.x && crtc->y == said.y &&
            SameShape(said, int(crtc->width), int(crtc->height)))
            screencast::Place({crtc->x, crtc->y, int(crtc->width), int(crtc->height)});
        XRRFreeCrtcInfo(crtc);
    }
    XRRFreeScreenResources(screen);
}

} // namespace

std::string OpenScreenCast() {
    std::string why = screencast::Open(PointerInScreenGrabs(), Nudge);
    if (XDisplay* d = XDisplay::Get(); why.empty() && d)
        PlaceLikeX(*d);
    return why;
}

bool ScreenCastReady() {
    return screencast::Monitor().width != 0 || OpenScreenCast().empty();
}

} // namespace platform::gdi
