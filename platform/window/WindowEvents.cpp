// Events of our windows, read from the X connection and handed to their
// objects.
#include "platform/gdi/XDisplay.h"
#include "platform/window/GlobalKeys.h"
#include "platform/window/WindowRegistry.h"

namespace platform::window {
namespace {

using platform::gdi::XDisplay;

// The grabbed keys get the event before the window lookup, because their presses arrive on the
// root window; an event for a window not in the registry is dropped.
void Dispatch(XDisplay& d, XEvent& e) {
    d.Note(e);
    if (GlobalKeys::Dispatch(e))
        return;
    Registry& r = Reg();
    auto it = r.windows.find(e.xany.window);
    if (it == r.windows.end())
        return;
    HWND h = it->second;
    r.dispatching = h;
    CWnd* w = h->wnd;
    switch (e.type) {
    case MotionNotify:
        // Only the latest of consecutive moves matters to a rubber band.
        while (XPending(d.Dpy())) {
            XEvent next{};
            XPeekEvent(d.Dpy(), &next);
            // Peeking leaves the event queued, so a button press or another window's move ends the
            // run and keeps its place in the order.
            if (next.type != MotionNotify || next.xany.window != h->xid)
                break;
            XNextEvent(d.Dpy(), &e);
        }
        w->OnMouseMove(0, CPoint(e.xmotion.x, e.xmotion.y));
        break;
    case ButtonPress:
        if (e.xbutton.button == Button1)
            w->OnLButtonDown(0, CPoint(e.xbutton.x, e.xbutton.y));
        break;
    case ButtonRelease:
        if (e.xbutton.button == Button1)
            w->OnLButtonUp(0, CPoint(e.xbutton.x, e.xbutton.y));
        break;
    case Expose:
        // The count tells how many Expose events still follow; painting waits for the last one, so
        // OnPaint has to cover the whole window.
        if (e.xexpose.count == 0)
            w->OnPaint();
        break;
    case VisibilityNotify:
        if (h->topmost && e.xvisibility.state != VisibilityUnobscured)
            XRaiseWindow(d.Dpy(), h->xid);
        break;
    default:
        break;
    }
    // A handler may have destroyed its window and freed h, so nothing after the switch reads h or
    // w.
    r.dispatching = nullptr;
}

} // namespace

int WindowEventFd() {
    XDisplay* d = XDisplay::Get();
    return d ? ConnectionNumber(d->Dpy()) : -1;
}

void ProcessWindowEvents() {
    XDisplay* d = XDisplay::Get();
    if (!d)
        return;
    while (XPending(d->Dpy())) {
        XEvent e{};
        XNextEvent(d->Dpy(), &e);
        Dispatch(*d, e);
    }
}

} // namespace platform::window
