// The window layer's bookkeeping: window classes, our windows by X id, and
// the objects that stand for other programs' windows. Private to the layer.
#pragma once

#include "platform/window/Wnd.h"

#include <X11/Xlib.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct HWND__ {
    Window xid = 0;
    CWnd* wnd = nullptr;
    bool transparent = false;
    bool topmost = false;
    bool still = false; // shows a still of the screen in place of the screen
};

namespace platform::window {

// The background is kept as a colour: the brush that named it may be gone
// once the windows of the class exist.
struct WndClass {
    UINT style = 0;
    HCURSOR cursor = nullptr;
    bool hasBackground = false;
    COLORREF background = 0;
    std::string name;

    bool Same(UINT s, HCURSOR c, HBRUSH b) const;
};

struct Registry {
    std::vector<std::unique_ptr<WndClass>> classes;
    std::map<Window, HWND> windows;
    std::map<Window, std::unique_ptr<CWnd>> foreign;
    std::map<Window, std::unique_ptr<HWND__>> foreignHandles;
    HWND dispatching = nullptr; // the window whose event is being handled
};

Registry& Reg();
const WndClass* FindClass(LPCTSTR name);
// Our window's handle, or one that stands for another program's window.
HWND HandleOf(Window xid);
// The object of our window, or one that stands for another program's.
CWnd* ObjectOf(Window xid);

} // namespace platform::window
