// The window layer's bookkeeping.
#include "platform/window/WindowRegistry.h"

#include "platform/gdi/GdiObjects.h"

namespace platform::window {

bool WndClass::Same(UINT s, HCURSOR c, HBRUSH b) const {
    return style == s && cursor == c && hasBackground == (b != nullptr) &&
           (!b || background == b->colour);
}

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

HWND HandleOf(Window xid) {
    Registry& r = Reg();
    auto own = r.windows.find(xid);
    if (own != r.windows.end())
        return own->second;
    // The lookup inserts an empty slot for an unseen id, so later calls with that id return the
    // same pointer.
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

std::size_t LiveWindows() {
    return Reg().windows.size();
}

HWND HandleOfXWindow(unsigned long xid) {
    return xid ? HandleOf(xid) : nullptr;
}

unsigned long XWindowOfHandle(HWND window) {
    return window ? window->xid : 0;
}

} // namespace platform::window

LPCTSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON) {
    platform::window::Registry& r = platform::window::Reg();
    HBRUSH brush = platform::gdi::FindBrush(background);
    for (const auto& c : r.classes)
        if (c->Same(classStyle, cursor, brush))
            return c->name.c_str();
    auto c = std::make_unique<platform::window::WndClass>();
    c->style = classStyle;
    c->cursor = cursor;
    // Kept apart from the colour, since black is also 0.
    c->hasBackground = brush != nullptr;
    c->background = brush ? brush->colour : 0;
    c->name = "Afx:" + std::to_string(r.classes.size());
    r.classes.push_back(std::move(c));
    // Growing the vector moves the pointers, not the classes, so names handed out earlier stay
    // valid.
    return r.classes.back()->name.c_str();
}
