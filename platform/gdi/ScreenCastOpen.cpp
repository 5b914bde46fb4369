// The screen cast opened for grabs, nudged through XWayland when it sends
// nothing of a still screen.
#include "platform/gdi/ScreenCastOpen.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/XDisplay.h"
#include "platform/screencast/ScreenCast.h"

#include <X11/Xutil.h>
#include <cmath>
#include <vector>

namespace platform::gdi {
namespace {

// Whether `monitor` can be what the portal `said` scaled alike both ways.
bool SameShape(const screencast::Placement& said, const screencast::Placement& monitor) {
    if (monitor.width <= 0 || monitor.height <= 0)
        return false;
    const double across = double(said.width) / monitor.width;
    const double down = double(said.height) / monitor.height;
    return std::abs(across - down) < 0.01 * across;
}

// XWayland's outputs, in the logical pixels that X windows, and so the
// areas grabbed, are measured in.
std::vector<screencast::Placement> XOutputs(const XDisplay& d) {
    std::vector<screencast::Placement> outputs;
    for (const XOutput& o : d.Outputs())
        outputs.push_back({o.x, o.y, o.width, o.height});
    return outputs;
}

// wlroots sends a screen cast's pictures only of what changed, and after
// its first cast nothing of a still screen. A fully transparent pixel on
// each monitor (the cast's may be any), shown until the picture has come,
// is a change that changes no picture.
void Nudge(bool on) {
    static std::vector<Window> shown;
    static Colormap colours = 0;
    XDisplay* d = XDisplay::Get();
    if (!d)
        return;
    if (!on) {
        for (Window w : shown)
            XDestroyWindow(d->Dpy(), w);
        if (!shown.empty()) {
            XFreeColormap(d->Dpy(), colours);
            XSync(d->Dpy(), False);
        }
        shown.clear();
        return;
    }
    XVisualInfo visual{};
    if (!shown.empty() ||
        !XMatchVisualInfo(d->Dpy(), DefaultScreen(d->Dpy()), 32, TrueColor, &visual))
        return;
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.colormap = colours = XCreateColormap(d->Dpy(), d->Root(), visual.visual, AllocNone);
    a.background_pixel = 0;
    a.border_pixel = 0;
    std::vector<screencast::Placement> outputs = XOutputs(*d);
    if (outputs.empty())
        outputs.push_back({});
    for (const screencast::Placement& output : outputs) {
        shown.push_back(XCreateWindow(
            d->Dpy(), d->Root(), output.x, output.y, 1, 1, 0, 32, InputOutput, visual.visual,
            CWOverrideRedirect | CWColormap | CWBackPixel | CWBorderPixel, &a));
        XMapWindow(d->Dpy(), shown.back());
    }
    XSync(d->Dpy(), False);
}

// A portal may give a scaled monitor's size in its own pixels, and
// wlroots' puts every monitor at the origin: the monitor is XWayland's
// output of its shape at the place said, else the only one of its shape.
void PlaceLikeX(XDisplay& d) {
    const screencast::Placement said = screencast::Monitor();
    std::vector<screencast::Placement> alike;
    for (const screencast::Placement& output : XOutputs(d)) {
        if (!SameShape(said, output))
            continue;
        if (output.x == said.x && output.y == said.y) {
            screencast::Place(output);
            return;
        }
        alike.push_back(output);
    }
    if (alike.size() == 1)
        screencast::Place(alike.front());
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
