// The pointers a window shows: the system's cross and arrow.
#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/XDisplay.h"
#include "platform/window/WindowRegistry.h"

#include <X11/cursorfont.h>

using platform::gdi::XDisplay;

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
    HWND target = platform::window::Reg().dispatching;
    if (d && c && c->xcursor && target) {
        XDefineCursor(d->Dpy(), target->xid, c->xcursor);
        XFlush(d->Dpy());
    }
    return nullptr;
}
