// Raw X11 popup windows in the framework's shape: CWnd with CreateEx,
// DestroyWindow, device contexts on the client area, and handlers for
// pointer moves, left-button presses and releases and paints.
//
// Windows live on the display services' X connection; their events are
// served by ProcessWindowEvents(), which the program's event loop calls
// whenever WindowEventFd() is readable.
#pragma once

#include "platform/Records.h"
#include "platform/gdi/Gdi.h"

constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;
constexpr DWORD WS_BORDER = 0x00800000u;
constexpr DWORD WS_EX_TOPMOST = 0x00000008u;
constexpr DWORD WS_EX_TRANSPARENT = 0x00000020u;
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

constexpr UINT CWP_ALL = 0x0000;
constexpr UINT CWP_SKIPINVISIBLE = 0x0001;
constexpr UINT CWP_SKIPTRANSPARENT = 0x0004;

constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;

using HMENU = void*;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;

// The platform's cross-hair pointer, for LoadCursor.
inline LPCTSTR const IDC_CROSS = reinterpret_cast<LPCTSTR>(std::uintptr_t(32515));
inline LPCTSTR const IDC_ARROW = reinterpret_cast<LPCTSTR>(std::uintptr_t(32512));

struct CPoint : POINT {
    CPoint(LONG px = 0, LONG py = 0) : POINT{px, py} {}
};

// A window class: how windows of it are painted and which pointer they show.
// The same arguments give the same class.
LPCTSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                            HICON icon = nullptr);

HCURSOR LoadCursor(void* module, LPCTSTR name);
// Shows `cursor` over the window whose event is being handled.
HCURSOR SetCursor(HCURSOR cursor);

HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC hdc);
BOOL GetWindowRect(HWND window, RECT* rect);

class CWnd {
public:
    CWnd() = default;
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // A popup of the given class at (x, y), `width` x `height` outside its
    // border. WS_EX_TRANSPARENT makes an input-only window through which the
    // screen stays visible and which no grab or window query sees;
    // WS_EX_TOPMOST keeps it above other windows.
    BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y,
                  int width, int height, HWND owner, HMENU menu, LPVOID param = nullptr);
    BOOL DestroyWindow();

    HWND GetSafeHwnd() const { return m_hWnd; }
    void GetWindowRect(RECT* rect) const { ::GetWindowRect(m_hWnd, rect); }
    HDC GetDCHandle() const { return ::GetDC(m_hWnd); }
    int ReleaseDCHandle(HDC hdc) const { return ::ReleaseDC(m_hWnd, hdc); }

    // The top-level window containing `point`, skipping hidden ones
    // (CWP_SKIPINVISIBLE) and transparent ones (CWP_SKIPTRANSPARENT); this
    // window itself where none does. The object belongs to the system.
    CWnd* ChildWindowFromPointEx(POINT point, UINT flags) const;
    static CWnd* GetDesktopWindow();
    // The object of a window, ours or another program's; null for none.
    static CWnd* FromHandle(HWND window);

    // What the window does with its messages; each default does nothing.
    virtual void OnMouseMove(UINT flags, CPoint point);
    virtual void OnLButtonDown(UINT flags, CPoint point);
    virtual void OnLButtonUp(UINT flags, CPoint point);
    virtual void OnPaint();

    HWND m_hWnd = nullptr;

private:
    friend struct WindowAccess;
    bool m_owned = false; // made by CreateEx, so destroyed by this object
};

// Painting of one paint message; X needs no validation, so it only marks
// the handler's scope.
class CPaintDC {
public:
    explicit CPaintDC(CWnd* window) : m_window(window) {}

private:
    CWnd* m_window;
};

namespace platform::window {

// The X connection's descriptor, to watch for readability; -1 without a display.
int WindowEventFd();
// Dispatches every event that has arrived to its window's handlers.
void ProcessWindowEvents();
// Windows made by CreateEx and not destroyed yet.
std::size_t LiveWindows();
// The handle of another program's (or toolkit's) X window, for use as an owner.
HWND HandleOfXWindow(unsigned long xid);
// The X window of a handle; 0 for none.
unsigned long XWindowOfHandle(HWND window);

} // namespace platform::window
