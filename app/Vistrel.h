// The application object of the window: start-up, the document template
// that ties document, frame and view together, About, and the profile.
#pragma once

#include "app/CommandLine.h"

#include <memory>
#include <wx/app.h>
#include <wx/evtloopsrc.h>

class CDocManager;
class CMainFrame;
class CProfile;
class WindowShell;

class CVistrelApp : public wxApp {
public:
    CVistrelApp();
    ~CVistrelApp() override;

    // The command line, parsed before the framework starts.
    static void SetCommandLine(const CommandLine& cl);

    bool OnInit() override;
    void OnEventLoopEnter(wxEventLoopBase* loop) override;
    void OnEventLoopExit(wxEventLoopBase* loop) override;
    int OnExit() override;
    // Every input event passes here first (the splash screen's filter).
    int FilterEvent(wxEvent& event) override;

    void OnAppAbout();
    // Internal checks of the toolkit report on standard error, not in a dialog.
    void OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                         const wxChar* msg) override;

private:
    bool InitInstance();
    void OnIdle(wxIdleEvent& event);
    void SaveProfile();

    std::unique_ptr<CDocManager> m_docManager;
    std::unique_ptr<WindowShell> m_shell;
    std::unique_ptr<CProfile> m_profile;
    CMainFrame* m_frame = nullptr;
    wxEventLoopSource* m_windowEvents = nullptr;
};

wxDECLARE_APP(CVistrelApp);
