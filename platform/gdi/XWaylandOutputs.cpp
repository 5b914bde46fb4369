// XWayland's outputs and the nudge of a screen cast that sends nothing of a
// still screen.
#include "platform/gdi/XWaylandOutputs.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/XDisplay.h"

#include <X11/Xutil.h>

namespace platform::gdi {

XWaylandOutputs::~XWaylandOutputs() {
    TakeBack();
}

std::vector<screencast::Placement> XWaylandOutputs::Outputs() const {
    std::vector<screencast::Placement> outputs;
    if (XDisplay* d = XDisplay::Get())
        for (const XOutput& o : d->Outputs())
            outputs.push_back({o.x, o.y, o.width, o.height});
    return outputs;
}

// wlroots sends a screen cast's pictures only of what changed, and after
// its first cast nothing of a still screen. A fully transparent pixel on
// each monitor (the cast's may be any), shown until the picture has come,
// is a change that changes no picture.
void XWaylandOutputs::Nudge(bool on) {
    if (!on) {
        TakeBack();
        return;
    }
    XDisplay* d = XDisplay::Get();
    XVisualInfo visual{};
    if (!m_shown.empty() || !d || DisplayLost() ||
        !XMatchVisualInfo(d->Dpy(), DefaultScreen(d->Dpy()), 32, TrueColor, &visual))
        return;
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.colormap = m_colours = XCreateColormap(d->Dpy(), d->Root(), visual.visual, AllocNone);
    a.background_pixel = 0;
    a.border_pixel = 0;
    std::vector<screencast::Placement> outputs = Outputs();
    if (outputs.empty())
        outputs.push_back({});
    for (const screencast::Placement& output : outputs) {
        m_shown.push_back(XCreateWindow(
            d->Dpy(), d->Root(), output.x, output.y, 1, 1, 0, 32, InputOutput, visual.visual,
            CWOverrideRedirect | CWColormap | CWBackPixel | CWBorderPixel, &a));
        XMapWindow(d->Dpy(), m_shown.back());
    }
    m_display = d;
    XSync(d->Dpy(), False);
}

void XWaylandOutputs::TakeBack() {
    // A connection closed since has taken the windows with it.
    if (!m_shown.empty() && m_display == XDisplay::Current() && !DisplayLost()) {
        for (unsigned long w : m_shown)
            XDestroyWindow(m_display->Dpy(), w);
        XFreeColormap(m_display->Dpy(), m_colours);
        XSync(m_display->Dpy(), False);
    }
    m_shown.clear();
    m_display = nullptr;
}

} // namespace platform::gdi
