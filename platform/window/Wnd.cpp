// Raw X11 popup windows: their making and unmaking.
#include "platform/window/Wnd.h"

#include "platform/Fault.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/PixelConvert.h"
#include "platform/gdi/ScreenSources.h"
#include "platform/gdi/ScreenStill.h"
#include "platform/gdi/XDisplay.h"
#include "platform/window/WindowRegistry.h"

#include <X11/Xutil.h>
#include <algorithm>
#include <vector>

using platform::gdi::XDisplay;
using platform::gdi::XErrorTrap;
using platform::window::Reg;
using platform::window::Registry;
using platform::window::WndClass;

// Makes and destroys the X windows behind CWnd objects. CreateEx looks up the class, may swap a
// see-through window for one showing a still, creates the X window under an error trap and only
// then registers the handle and marks the object as owner. DestroyWindow takes that apart again,
// and the destructor calls it for owned windows.
struct WindowAccess {
    static void SetOwned(CWnd& w, bool owned) { w.m_owned = owned; }
    static bool Owned(const CWnd& w) { return w.m_owned; }
};

namespace {

unsigned long PixelOf(XDisplay& d, COLORREF colour) {
    // COLORREF holds red in its low byte, Rgb in its high one: 0x00FF8040 becomes 0x4080FF.
    const platform::gdi::Rgb rgb = platform::gdi::Rgb(colour & 0xFF) << 16 |
                                   platform::gdi::Rgb((colour >> 8) & 0xFF) << 8 |
                                   platform::gdi::Rgb((colour >> 16) & 0xFF);
    const auto& f = d.Format();
    return platform::gdi::NativePixel(rgb, f,
                                      f.HasPalette() ? d.ReadPalette() : std::vector<RGBQUAD>{});
}

Window CreateXWindow(XDisplay& d, const WndClass* cls, DWORD exStyle, DWORD style, int x, int y,
                     int width, int height, unsigned long still) {
    XSetWindowAttributes a{};
    // Keeps the window manager from moving or decorating the window.
    a.override_redirect = True;
    unsigned long mask = CWOverrideRedirect | CWEventMask;
    a.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    // An InputOnly window must have depth and border 0, and X rejects a background or border pixel
    // on it, so this returns before those are set.
    if (exStyle & WS_EX_TRANSPARENT) {
        return XCreateWindow(d.Dpy(), d.Root(), x, y, unsigned(std::max(width, 1)),
                             unsigned(std::max(height, 1)), 0, 0, InputOnly, CopyFromParent, mask,
                             &a);
    }
    // A still stands for the screen pixel for pixel: no border moves it.
    const int border = (style & WS_BORDER) && !still ? 1 : 0;
    a.event_mask |= ExposureMask | VisibilityChangeMask;
    a.border_pixel = PixelOf(d, RGB(0, 0, 0));
    mask |= CWBorderPixel;
    if (still) {
        a.background_pixmap = still;
        mask |= CWBackPixmap;
    } else if (cls && cls->hasBackground) {
        a.background_pixel = PixelOf(d, cls->background);
        mask |= CWBackPixel;
    }
    // X counts the size inside the border: a width of 100 with a border gives 98 plus 1 on each
    // side. The floor of 1 is there because X refuses a zero size, and a negative one would wrap
    // as unsigned.
    return XCreateWindow(d.Dpy(), d.Root(), x, y, unsigned(std::max(width - 2 * border, 1)),
                         unsigned(std::max(height - 2 * border, 1)), unsigned(border),
                         CopyFromParent, InputOutput, CopyFromParent, mask, &a);
}

} // namespace

CWnd::~CWnd() {
    if (WindowAccess::Owned(*this))
        DestroyWindow();
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND owner, HMENU, LPVOID) {
    XDisplay* d = XDisplay::Get();
    if (platform::fault::Hit("CreateEx") || !d || m_hWnd)
        return FALSE;
    const WndClass* cls = platform::window::FindClass(className);
    // Where no X window lets the screen show through (the portal's cast),
    // and what is drawn on the root is never seen, a window to be seen
    // through shows a still of the screen instead, and is drawn on itself.
    unsigned long still = 0;
    // The still is only asked for when the first two conditions hold. If none can be had, the flag
    // stays and an input-only window is made; otherwise clearing it makes a window that can be
    // drawn on.
    if ((exStyle & WS_EX_TRANSPARENT) &&
        !platform::gdi::ChosenScreenSource().ShowsThroughWindows() &&
        (still = platform::gdi::ScreenStillPixmap(x, y, width, height)))
        exStyle &= ~DWORD(WS_EX_TRANSPARENT);
    XErrorTrap trap(d->Dpy());
    const Window xid = CreateXWindow(*d, cls, exStyle, style, x, y, width, height, still);
    if (still)
        XFreePixmap(d->Dpy(), still); // the window keeps its own hold on it
    // XCreateWindow only queues its request and picks the id on the client side, so a nonzero id
    // does not prove success. Failing here leaves the object without a handle, free for another
    // CreateEx.
    if (trap.Sync() != Success || !xid)
        return FALSE;
    if (windowName)
        XStoreName(d->Dpy(), xid, windowName);
    if (owner)
        XSetTransientForHint(d->Dpy(), xid, owner->xid);
    if (cls && cls->cursor && cls->cursor->xcursor)
        XDefineCursor(d->Dpy(), xid, cls->cursor->xcursor);
    auto* h = new HWND__{xid, this, (exStyle & WS_EX_TRANSPARENT) != 0,
                         (exStyle & WS_EX_TOPMOST) != 0, still != 0};
    Reg().windows[xid] = h;
    m_hWnd = h;
    WindowAccess::SetOwned(*this, true);
    if (style & WS_VISIBLE)
        XMapRaised(d->Dpy(), xid);
    XSync(d->Dpy(), False);
    return TRUE;
}

BOOL CWnd::DestroyWindow() {
    XDisplay* d = XDisplay::Get();
    if (!m_hWnd || !WindowAccess::Owned(*this))
        return FALSE;
    Registry& r = Reg();
    // A handler may destroy the very window it serves; the registry must not keep a pointer to the
    // handle deleted below.
    if (r.dispatching == m_hWnd)
        r.dispatching = nullptr;
    // The id is read from the handle here and in XDestroyWindow, so the delete comes last. Without
    // a display the bookkeeping is still undone.
    r.windows.erase(m_hWnd->xid);
    if (d) {
        XDestroyWindow(d->Dpy(), m_hWnd->xid);
        XSync(d->Dpy(), False);
    }
    delete m_hWnd;
    m_hWnd = nullptr;
    WindowAccess::SetOwned(*this, false);
    return TRUE;
}

void CWnd::OnMouseMove(UINT, CPoint) {}
void CWnd::OnLButtonDown(UINT, CPoint) {}
void CWnd::OnLButtonUp(UINT, CPoint) {}
void CWnd::OnPaint() {}
