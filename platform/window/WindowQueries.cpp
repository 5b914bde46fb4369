// What is asked of windows: where they are, what lies under a point, and
// device contexts that draw on them.
#include "platform/gdi/WindowDC.h"
#include "platform/gdi/XDisplay.h"
#include "platform/window/WindowRegistry.h"

using platform::gdi::XDisplay;
using platform::gdi::XErrorTrap;
using platform::window::ObjectOf;

namespace {

// One of our windows that stands in for the screen beneath it.
bool ShowsStill(Window xid) {
    const auto& windows = platform::window::Reg().windows;
    const auto it = windows.find(xid);
    return it != windows.end() && it->second->still;
}

// Position and outer size of a window in screen pixels.
bool ScreenGeometry(XDisplay& d, Window xid, RECT& rect, XWindowAttributes* attributes = nullptr) {
    XWindowAttributes wa{};
    XErrorTrap trap(d.Dpy());
    if (!XGetWindowAttributes(d.Dpy(), xid, &wa) || trap.Sync() != Success)
        return false;
    int sx = 0, sy = 0;
    Window child = 0;
    if (xid != d.Root())
        XTranslateCoordinates(d.Dpy(), xid, d.Root(), -wa.border_width, -wa.border_width, &sx, &sy,
                              &child);
    const int outerW = wa.width + 2 * wa.border_width, outerH = wa.height + 2 * wa.border_width;
    rect = RECT{sx, sy, sx + outerW, sy + outerH};
    if (attributes)
        *attributes = wa;
    return true;
}

} // namespace

HDC GetDC(HWND window) {
    XDisplay* d = XDisplay::Get();
    if (!d || !window)
        return nullptr;
    if (!window->transparent)
        return platform::gdi::NewWindowDC(window->xid, 0, 0);
    // Nothing is drawn on an input-only window: its client area is the
    // screen beneath, so drawing goes to the root window through children.
    RECT r{};
    if (!ScreenGeometry(*d, window->xid, r))
        return nullptr;
    return platform::gdi::NewWindowDC(d->Root(), r.left, r.top);
}

int ReleaseDC(HWND, HDC hdc) {
    return DeleteDC(hdc) ? 1 : 0;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    XDisplay* d = XDisplay::Get();
    if (!d || !window || !rect)
        return FALSE;
    return ScreenGeometry(*d, window->xid, *rect) ? TRUE : FALSE;
}

CWnd* CWnd::GetDesktopWindow() {
    XDisplay* d = XDisplay::Get();
    return d ? ObjectOf(d->Root()) : nullptr;
}

CWnd* CWnd::FromHandle(HWND window) {
    return window ? ObjectOf(window->xid) : nullptr;
}

CWnd* CWnd::ChildWindowFromPointEx(POINT point, UINT flags) const {
    XDisplay* d = XDisplay::Get();
    if (!d || !m_hWnd)
        return nullptr;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d->Dpy(), m_hWnd->xid, &root, &parent, &children, &count))
        return nullptr;
    CWnd* found = nullptr;
    // Children come bottom to top: the first hit from the end is the visible one.
    for (unsigned i = count; i-- > 0 && !found;) {
        RECT r{};
        XWindowAttributes wa{};
        if (!ScreenGeometry(*d, children[i], r, &wa))
            continue;
        if ((flags & CWP_SKIPINVISIBLE) && wa.map_state != IsViewable)
            continue;
        if ((flags & CWP_SKIPTRANSPARENT) && (wa.c_class == InputOnly || ShowsStill(children[i])))
            continue;
        if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom)
            found = ObjectOf(children[i]);
    }
    if (children)
        XFree(children);
    return found ? found : const_cast<CWnd*>(this);
}
