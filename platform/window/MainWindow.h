// The program's main window and its active view, as the capture classes
// reach them: to step aside while the screen is captured, to own popups, and
// to hand a marked area to the view.
#pragma once

#include "platform/window/Wnd.h"

// The part of a view that other windows send messages to.
class CView {
public:
    virtual ~CView() = default;
    // Handles the message before returning.
    virtual LRESULT SendMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

class CMainWindow {
public:
    virtual ~CMainWindow() = default;
    virtual BOOL ShowWindow(int nCmdShow) = 0;
    virtual HWND GetSafeHwnd() const = 0;
    // Null when the frame has no active view.
    virtual CView* GetActiveView() const = 0;
};

// Null while the program has no main window.
CMainWindow* AfxGetMainWnd();
// Installs the main window (not owned) and returns the previous one.
CMainWindow* AfxSetMainWnd(CMainWindow* window);
