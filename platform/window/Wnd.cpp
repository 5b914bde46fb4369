// Raw X11 popup windows.
#include "platform/window/Wnd.h"

#include "platform/Fault.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/PixelConvert.h"
#include "platform/gdi/WindowDC.h"
#include "platform/gdi/XDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using platform::gdi::XDisplay;
using platform::gdi::XErrorTrap;

struct HWND__ {
    Window xid = 0;
    CWnd* wnd = nullptr;
    bool transparent = false;
    bool topmost = false;
};

struct WindowAccess {
    static void SetOwned(CWnd& w, bool owned) { w.m_owned = owned; }
    static bool Owned(const CWnd& w) { return w.m_owned; }
};

namespace {

// The background is kept as a colour: the brush that named it may be gone
// once the windows of the class exist.
struct WndClass {
    UINT style = 0;
    HCURSOR cursor = nullptr;
    bool hasBackground = false;
    COLORREF background = 0;
    std::string name;

    bool Same(UINT s, HCURSOR c, HBRUSH b) const {
        return style == s && cursor == c && hasBackground == (b != nullptr) &&
               (!b || background == b->colour);
    }
};

// Everything the window layer keeps: classes, our windows by X id, and the
// objects that stand for other programs' windows.
struct Registry {
    std::vector<std::unique_ptr<WndClass>> classes;
    std::map<Window, HWND> windows;
    std::map<Window, std::unique_ptr<CWnd>> foreign;
    std::map<Window, std::unique_ptr<HWND__>> foreignHandles;
    HWND dispatching = nullptr;
};

Registry& Reg() {
    static Registry r;
    return r;
}

const WndClass* FindClass(LPCTSTR name) {
    for (const auto& c : Reg().classes)
        if (name && c->name == name)
            return c.get();
    return nullptr;
}

unsigned long PixelOf(XDisplay& d, COLORREF colour) {
    const platform::gdi::Rgb rgb = platform::gdi::Rgb(colour & 0xFF) << 16 |
                                   platform::gdi::Rgb((colour >> 8) & 0xFF) << 8 |
                                   platform::gdi::Rgb((colour >> 16) & 0xFF);
    const auto& f = d.Format();
    return platform::gdi::NativePixel(rgb, f,
                                      f.HasPalette() ? d.ReadPalette() : std::vector<RGBQUAD>{});
}

Window CreateXWindow(XDisplay& d, const WndClass* cls, DWORD exStyle, DWORD style, int x, int y,
                     int width, int height) {
    XSetWindowAttributes a{};
    a.override_redirect = True;
    unsigned long mask = CWOverrideRedirect | CWEventMask;
    a.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    if (exStyle & WS_EX_TRANSPARENT) {
        return XCreateWindow(d.Dpy(), d.Root(), x, y, unsigned(std::max(width, 1)),
                             unsigned(std::max(height, 1)), 0, 0, InputOnly, CopyFromParent, mask,
                             &a);
    }
    const int border = (style & WS_BORDER) ? 1 : 0;
    a.event_mask |= ExposureMask | VisibilityChangeMask;
    a.border_pixel = PixelOf(d, RGB(0, 0, 0));
    mask |= CWBorderPixel;
    if (cls && cls->hasBackground) {
        a.background_pixel = PixelOf(d, cls->background);
        mask |= CWBackPixel;
    }
    return XCreateWindow(d.Dpy(), d.Root(), x, y, unsigned(std::max(width - 2 * border, 1)),
                         unsigned(std::max(height - 2 * border, 1)), unsigned(border),
                         CopyFromParent, InputOutput, CopyFromParent, mask, &a);
}

HWND HandleOf(Window xid) {
    Registry& r = Reg();
    auto own = r.windows.find(xid);
    if (own != r.windows.end())
        return own->second;
    auto& handle = r.foreignHandles[xid];
    if (!handle) {
        handle = std::make_unique<HWND__>();
        handle->xid = xid;
    }
    return handle.get();
}

CWnd* ObjectOf(Window xid) {
    HWND h = HandleOf(xid);
    if (h->wnd)
        return h->wnd;
    auto& wnd = Reg().foreign[xid];
    if (!wnd) {
        wnd = std::make_unique<CWnd>();
        wnd->m_hWnd = h;
    }
    return wnd.get();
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

LPCTSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON) {
    Registry& r = Reg();
    HBRUSH brush = platform::gdi::FindBrush(background);
    for (const auto& c : r.classes)
        if (c->Same(classStyle, cursor, brush))
            return c->name.c_str();
    auto c = std::make_unique<WndClass>();
    c->style = classStyle;
    c->cursor = cursor;
    c->hasBackground = brush != nullptr;
    c->background = brush ? brush->colour : 0;
    c->name = "Afx:" + std::to_string(r.classes.size());
    r.classes.push_back(std::move(c));
    return r.classes.back()->name.c_str();
}

HCURSOR LoadCursor(void*, LPCTSTR name) {
    XDisplay* d = XDisplay::Get();
    if (!d || (name != IDC_CROSS && name != IDC_ARROW))
        return nullptr;
    // System pointers live as long as the process, like the platform's.
    static auto* loaded = new std::map<LPCTSTR, HICON>;
    HICON& cursor = (*loaded)[name];
    if (!cursor) {
        cursor = new HICON__;
        cursor->stock = true;
        cursor->xcursor =
            XCreateFontCursor(d->Dpy(), name == IDC_CROSS ? XC_crosshair : XC_left_ptr);
        platform::gdi::Register(cursor);
    }
    return cursor;
}

HCURSOR SetCursor(HCURSOR cursor) {
    XDisplay* d = XDisplay::Get();
    HICON c = platform::gdi::FindCursor(cursor);
    HWND target = Reg().dispatching;
    if (d && c && c->xcursor && target) {
        XDefineCursor(d->Dpy(), target->xid, c->xcursor);
        XFlush(d->Dpy());
    }
    return nullptr;
}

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

CWnd::~CWnd() {
    if (WindowAccess::Owned(*this))
        DestroyWindow();
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND owner, HMENU, LPVOID) {
    XDisplay* d = XDisplay::Get();
    if (platform::fault::Hit("CreateEx") || !d || m_hWnd)
        return FALSE;
    const WndClass* cls = FindClass(className);
    XErrorTrap trap(d->Dpy());
    const Window xid = CreateXWindow(*d, cls, exStyle, style, x, y, width, height);
    if (trap.Sync() != Success || !xid)
        return FALSE;
    if (windowName)
        XStoreName(d->Dpy(), xid, windowName);
    if (owner)
        XSetTransientForHint(d->Dpy(), xid, owner->xid);
    if (cls && cls->cursor && cls->cursor->xcursor)
        XDefineCursor(d->Dpy(), xid, cls->cursor->xcursor);
    auto* h =
        new HWND__{xid, this, (exStyle & WS_EX_TRANSPARENT) != 0, (exStyle & WS_EX_TOPMOST) != 0};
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
    if (r.dispatching == m_hWnd)
        r.dispatching = nullptr;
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
        if ((flags & CWP_SKIPTRANSPARENT) && wa.c_class == InputOnly)
            continue;
        if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom)
            found = ObjectOf(children[i]);
    }
    if (children)
        XFree(children);
    return found ? found : const_cast<CWnd*>(this);
}

void CWnd::OnMouseMove(UINT, CPoint) {}
void CWnd::OnLButtonDown(UINT, CPoint) {}
void CWnd::OnLButtonUp(UINT, CPoint) {}
void CWnd::OnPaint() {}

namespace platform::window {
namespace {

void Dispatch(XDisplay& d, XEvent& e) {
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

std::size_t LiveWindows() {
    return Reg().windows.size();
}

HWND HandleOfXWindow(unsigned long xid) {
    return xid ? HandleOf(xid) : nullptr;
}

} // namespace platform::window
