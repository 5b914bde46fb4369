// The start-up picture.
#include "app/SplashWnd.h"

#include "platform/Fault.h"
#include "res/Resource.h"
#include "res/WxPictures.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/event.h>

BOOL CSplashWnd::s_bSplashEnabled = FALSE;
CSplashWnd* CSplashWnd::s_pActiveSplash = nullptr;

namespace {

// The time stamp of the key press that hid the splash: the toolkit delivers
// one press as several events (hook, key down, character), all swallowed.
long g_swallowedKeyTime = -1;

bool IsPress(wxEventType type) {
    return type == wxEVT_KEY_DOWN || type == wxEVT_CHAR_HOOK || type == wxEVT_LEFT_DOWN ||
           type == wxEVT_RIGHT_DOWN || type == wxEVT_MIDDLE_DOWN || type == wxEVT_AUX1_DOWN ||
           type == wxEVT_AUX2_DOWN;
}

bool IsKeyEvent(wxEventType type) {
    return type == wxEVT_KEY_DOWN || type == wxEVT_CHAR_HOOK || type == wxEVT_CHAR;
}

} // namespace

CSplashWnd::~CSplashWnd() {
    if (s_pActiveSplash == this)
        s_pActiveSplash = nullptr;
}

void CSplashWnd::EnableSplash(BOOL bEnable) {
    s_bSplashEnabled = bEnable;
}

void CSplashWnd::ShowSplash(wxWindow* pParentWnd) {
    if (!s_bSplashEnabled || s_pActiveSplash)
        return;
    s_pActiveSplash = new CSplashWnd;
    if (!s_pActiveSplash->CreateSplashWindow(pParentWnd)) {
        // Never shown as a window, so it goes at once.
        delete s_pActiveSplash;
        return;
    }
    s_pActiveSplash->Update();
}

BOOL CSplashWnd::CreateSplashWindow(wxWindow* pParentWnd) {
    // A picture that cannot be had (a test arms "LoadBitmap") leaves no splash.
    m_bitmap = platform::fault::Hit("LoadBitmap") ? wxBitmap() : LoadResourceBitmap(IDB_SPLASH);
    if (!m_bitmap.IsOk())
        return FALSE;
    // Sized at creation only: a later client size would go through the
    // toolkit's guess of the frame decoration, which a borderless frame lacks.
    const long style = wxBORDER_NONE | wxFRAME_NO_TASKBAR | wxSTAY_ON_TOP;
    if (!Create(pParentWnd, wxID_ANY, "", wxPoint(0, 0), m_bitmap.GetSize(), style))
        return FALSE;
    m_picture = new wxWindow(this, wxID_ANY, wxPoint(0, 0), m_bitmap.GetSize());
    m_picture->SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_picture->Bind(wxEVT_PAINT, &CSplashWnd::OnPaint, this);
    m_timer.SetOwner(this, 1);
    Bind(wxEVT_TIMER, &CSplashWnd::OnTimer, this);
    // The main window is not shown yet, so this centres on the screen.
    CentreOnScreen();
    m_timer.Start(2000);
    Show(true);
    return TRUE;
}

void CSplashWnd::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(m_picture);
    wxMemoryDC memory;
    memory.SelectObjectAsSource(m_bitmap);
    if (!memory.IsOk())
        return;
    dc.Blit(0, 0, m_bitmap.GetWidth(), m_bitmap.GetHeight(), &memory, 0, 0, wxCOPY);
}

void CSplashWnd::OnTimer(wxTimerEvent&) {
    HideSplash();
}

void CSplashWnd::HideSplash() {
    m_timer.Stop();
    Hide();
    // The toolkit deletes the window once its events are done; from now on
    // nothing finds it active.
    Destroy();
    if (s_pActiveSplash == this)
        s_pActiveSplash = nullptr;
    wxWindow* main = wxTheApp->GetTopWindow();
    if (main && main != this) {
        main->Refresh();
        main->Update();
    }
}

BOOL CSplashWnd::FilterAppMessage(wxEvent& event) {
    const wxEventType type = event.GetEventType();
    if (IsKeyEvent(type) && g_swallowedKeyTime >= 0 && event.GetTimestamp() == g_swallowedKeyTime)
        return TRUE;
    if (!s_pActiveSplash || !IsPress(type))
        return FALSE;
    g_swallowedKeyTime = IsKeyEvent(type) ? event.GetTimestamp() : -1;
    s_pActiveSplash->HideSplash();
    return TRUE;
}
