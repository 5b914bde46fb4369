// The start-up picture: a borderless window in the middle of the screen that
// goes after 2000 ms, or at once at the first key or mouse press anywhere in
// the program, which it swallows.
#pragma once

#include "platform/Records.h"

#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/timer.h>

class wxEvent;

class CSplashWnd : public wxFrame {
public:
    ~CSplashWnd() override;

    static void EnableSplash(BOOL bEnable);
    // Shows the splash when enabled and none is up; `pParentWnd` may be null.
    static void ShowSplash(wxWindow* pParentWnd);
    // Every input event passes here first: TRUE when it was a press that
    // hid the splash (or the rest of that press), so it must not be delivered.
    static BOOL FilterAppMessage(wxEvent& event);
    // The splash that is up, or null.
    static CSplashWnd* Active() { return s_pActiveSplash; }

    BOOL CreateSplashWindow(wxWindow* pParentWnd);
    void HideSplash();

private:
    CSplashWnd() = default;
    void OnPaint(wxPaintEvent& event);
    void OnTimer(wxTimerEvent& event);

    wxBitmap m_bitmap;
    wxWindow* m_picture = nullptr;
    wxTimer m_timer;

    static BOOL s_bSplashEnabled;
    static CSplashWnd* s_pActiveSplash;
};
