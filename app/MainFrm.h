// The main frame: 512 x 512, a flat docking toolbar, a status bar with the
// message pane and the lock-key panes, help, and a close that ends an open
// recording with its save step first.
#pragma once

#include "app/RecordingKeys.h"
#include "platform/window/MainWindow.h"

#include <wx/aui/aui.h>
#include <wx/docview.h>

class CMainFrame : public wxDocParentFrame, public CMainWindow {
public:
    CMainFrame(wxDocManager* manager, wxFrame* parent);
    ~CMainFrame() override;

    BOOL ShowWindow(int nCmdShow) override;
    HWND GetSafeHwnd() const override;
    CView* GetActiveView() const override;
    // Shows CAP, NUM and SCRL while their lock is on.
    void UpdateLockPanes();
    // Runs `command` (a resource id) when its update says it is enabled, as
    // its button and menu item would.
    void RunIfEnabled(int command);
    // What to say of the recording's keys that another program holds; empty when none.
    std::string HeldKeysMessage() const { return m_recordingKeys.HeldMessage(); }

    wxString m_strStartupDir;
    wxAuiToolBar* m_wndToolBar = nullptr;
    wxStatusBar* m_wndStatusBar = nullptr;

private:
    void BindKeys();
    void OnKey(wxCommandEvent& event);
    void RunRecordingKey(int command);
    void CreateToolBar();
    void CreateStatusBarPanes();
    void OnHelpContents(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnToolBarMotion(wxMouseEvent& event);
    void OnToolBarLeave(wxMouseEvent& event);
    void OnViewToolbar(wxCommandEvent& event);
    void OnUpdateViewToolbar(wxUpdateUIEvent& event);
    void OnViewStatusBar(wxCommandEvent& event);
    void OnUpdateViewStatusBar(wxUpdateUIEvent& event);
    // Waits until the window manager has taken the frame off the screen.
    bool WaitUntilIconized();

    wxAuiManager m_mgr;
    bool m_bHiddenForCapture = false;
    int m_flybyTool = wxID_NONE;  // the button whose prompt the message pane shows
    int m_firstKeyId = wxID_NONE; // the keys' own ids follow on from it
    // Acted on from the event loop, not from inside the X events' dispatch.
    RecordingKeys m_recordingKeys{
        [this](int command) { CallAfter([this, command] { RunRecordingKey(command); }); }};
};
