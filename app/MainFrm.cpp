// The main frame.
#include "app/MainFrm.h"

#include "app/FrameToolkit.h"
#include "app/HelpViewer.h"
#include "app/ProgramFolders.h"
#include "app/SplashWnd.h"
#include "capture/VistrelView.h"
#include "platform/kernel/Kernel.h"
#include "platform/shell/Shell.h"
#include "res/Resource.h"
#include "res/WxPictures.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/utils.h>
#include <wx/windowid.h>

#include <vector>

namespace {

// Only the length is used, as the number of panes: the message pane 0, then the lock keys in panes
// 1 to 3. The widths, the styles and the pane numbers in UpdateLockPanes must keep to this order.
constexpr int kIndicators[] = {0, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL};

wxMenuBar* MakeMenuBar() {
    auto* capture = new wxMenu;
    const struct {
        int id;
        const char* text;
        char key;
        const char* prompt;
    } items[] = {
        {ID_CAPTURE_SCREEN, "S&creen Capture", 'C', "Capture a new image"},
        {ID_CAPTURE_VIDEO, "&Video Capture", 'V', "It is used to capture Video"},
        {ID_FILE_SAVE, "&Save", 'S', "Save the active document"},
        {ID_CAPTURE_SETTINGS, "Se&ttings", 'T', "Set the screen capture mode"},
    };
    // The letters are labels only; what a key does is decided by kKeys.
    for (const auto& i : items)
        frametoolkit::ShowCtrlKeyLabel(capture->Append(WxCommand(i.id), i.text, i.prompt), i.key);
    capture->AppendSeparator();
    capture->Append(WxCommand(ID_APP_EXIT), "E&xit",
                    "Quit the application; prompts to save documents");
    // The ticks of these two items are not set here: the OnUpdateView handlers set them from what
    // is really shown.
    auto* view = new wxMenu;
    view->AppendCheckItem(WxCommand(ID_VIEW_TOOLBAR), "&Toolbar", "Show or hide the toolbar");
    view->AppendCheckItem(WxCommand(ID_VIEW_STATUS_BAR), "&Status Bar",
                          "Show or hide the status bar");
    auto* help = new wxMenu;
    help->Append(WxCommand(ID_HELP), "Contents", "Open on-line help");
    help->Append(WxCommand(ID_APP_ABOUT), "&About...",
                 "Display program information, version number and copyright");
    auto* bar = new wxMenuBar;
    bar->Append(capture, "&Capture");
    bar->Append(view, "&View");
    bar->Append(help, "&Help");
    return bar;
}

// The frame's keys and the commands they give.
struct Key {
    // `flags` and `code` are as wxAcceleratorEntry takes them. `command` is a resource id, which
    // RunIfEnabled passes through WxCommand.
    int flags;
    int code;
    int command;
};
// A key is known by its position here, which OnKey gets back from the event id. Two rows may give
// one command, as Ctrl+Z and Alt+Backspace do for undo.
constexpr Key kKeys[] = {
    {wxACCEL_CTRL, 'N', ID_FILE_NEW},         {wxACCEL_CTRL, 'O', ID_FILE_OPEN},
    {wxACCEL_CTRL, 'S', ID_FILE_SAVE},        {wxACCEL_CTRL, 'P', ID_FILE_PRINT},
    {wxACCEL_CTRL, 'Z', ID_EDIT_UNDO},        {wxACCEL_CTRL, 'X', ID_EDIT_CUT},
    {wxACCEL_CTRL, 'C', ID_EDIT_COPY},        {wxACCEL_CTRL, 'V', ID_EDIT_PASTE},
    {wxACCEL_ALT, WXK_BACK, ID_EDIT_UNDO},    {wxACCEL_SHIFT, WXK_DELETE, ID_EDIT_CUT},
    {wxACCEL_CTRL, WXK_INSERT, ID_EDIT_COPY}, {wxACCEL_SHIFT, WXK_INSERT, ID_EDIT_PASTE},
    {wxACCEL_NORMAL, WXK_F6, ID_NEXT_PANE},   {wxACCEL_SHIFT, WXK_F6, ID_PREV_PANE}};
constexpr int kKeyCount = int(std::size(kKeys));

// The watcher takes a plain function, so the frame travels as the `void*` given to WatchLockKeys
// and must be a CMainFrame.
void LockStateChanged(void* frame) {
    static_cast<CMainFrame*>(frame)->UpdateLockPanes();
}

} // namespace

CMainFrame::CMainFrame(wxDocManager* manager, wxFrame* parent)
    : wxDocParentFrame(manager, parent, wxID_ANY, "Quillon Utility", wxDefaultPosition,
                       wxSize(512, 512), wxDEFAULT_FRAME_STYLE & ~wxMINIMIZE_BOX) {
    Bind(wxEVT_MENU, &CMainFrame::OnHelpContents, this, WxCommand(ID_HELP));
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
    Bind(wxEVT_MENU, &CMainFrame::OnViewToolbar, this, WxCommand(ID_VIEW_TOOLBAR));
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateViewToolbar, this, WxCommand(ID_VIEW_TOOLBAR));
    Bind(wxEVT_MENU, &CMainFrame::OnViewStatusBar, this, WxCommand(ID_VIEW_STATUS_BAR));
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateViewStatusBar, this, WxCommand(ID_VIEW_STATUS_BAR));
    // The layout manager needs its window before CreateToolBar adds a pane to it; the Update below
    // then lays the panes out.
    m_mgr.SetManagedWindow(this);
    SetMenuBar(MakeMenuBar());
    CreateToolBar();
    CreateStatusBarPanes();
    m_mgr.Update();
    SetIcons(LoadResourceIcons(IDR_MAINFRAME));
    BindKeys();
    CSplashWnd::ShowSplash(this);
    char dir[2048] = {};
    // The folder is noted during construction, since OnHelpContents needs the one the program
    // started in and the current folder can change later.
    GetCurrentDirectory(sizeof dir, dir);
    m_strStartupDir = dir;
}

CMainFrame::~CMainFrame() {
    // The count must match the one reserved in BindKeys, or ids would stay taken or others' be
    // released.
    wxIdManager::UnreserveId(m_firstKeyId, kKeyCount);
    // Without this a later lock key change would call LockStateChanged with a frame that no longer
    // exists.
    frametoolkit::StopWatchingLockKeys(this);
    // wxAuiManager hooks into the frame's event handling and must let go before the frame is
    // destroyed.
    m_mgr.UnInit();
}

// The toolkit hands a key to its command whether the command is enabled or
// not: the keys carry ids of their own, and a key acts only while its
// command's update says it may, as its button and menu item do.
void CMainFrame::BindKeys() {
    // ReserveId gives the first of kKeyCount consecutive ids, so the key in row i has the id
    // m_firstKeyId + i.
    m_firstKeyId = wxIdManager::ReserveId(kKeyCount);
    std::vector<wxAcceleratorEntry> entries;
    for (int i = 0; i < kKeyCount; ++i)
        entries.emplace_back(kKeys[i].flags, kKeys[i].code, m_firstKeyId + i);
    SetAcceleratorTable(wxAcceleratorTable(kKeyCount, entries.data()));
    // The last id of the range is included, hence the minus one: 14 keys take the ids m_firstKeyId
    // to m_firstKeyId + 13.
    Bind(wxEVT_MENU, &CMainFrame::OnKey, this, m_firstKeyId, m_firstKeyId + kKeyCount - 1);
}

void CMainFrame::OnKey(wxCommandEvent& event) {
    // An event id of m_firstKeyId + 2 leads to row 2, Ctrl+S, and so to ID_FILE_SAVE.
    RunIfEnabled(kKeys[event.GetId() - m_firstKeyId].command);
}

// Not while the program asks something (a chooser, the save dialog, a
// message) or an area is being chosen: the toolbar cannot be reached then
// either, and a stop in the middle of a start's questions would pull the
// recording from under them.
void CMainFrame::RunRecordingKey(int command) {
    // Only modal dialogs block the key; a modeless dialog, or another frame such as the help
    // viewer, does not.
    for (const wxWindow* w : wxTopLevelWindows)
        if (const auto* dialog = dynamic_cast<const wxDialog*>(w); dialog && dialog->IsModal())
            return;
    if (const auto* view = dynamic_cast<CVistrelView*>(GetActiveView()); view && view->Selecting())
        return;
    RunIfEnabled(command);
}

void CMainFrame::RunIfEnabled(int resourceId) {
    const int command = WxCommand(resourceId);
    // The same question wxWidgets asks for a menu item is put to the command's update handler
    // here, at the moment of the key press, so the answer is current.
    wxUpdateUIEvent update(command);
    update.SetEventObject(this);
    ProcessWindowEvent(update);
    // GetSetEnabled is false when no handler called Enable. Such a command counts as enabled; only
    // an explicit "disabled" stops it.
    if (update.GetSetEnabled() && !update.GetEnabled())
        return;
    // The command goes out as an ordinary menu event, so its handler needs no case for keys. It
    // has run by the time ProcessWindowEvent returns.
    wxCommandEvent run(wxEVT_MENU, command);
    run.SetEventObject(this);
    ProcessWindowEvent(run);
}

void CMainFrame::CreateToolBar() {
    m_wndToolBar = new wxAuiToolBar(this, WxCommand(ID_VIEW_TOOLBAR), wxDefaultPosition,
                                    wxDefaultSize, wxAUI_TB_DEFAULT_STYLE | wxAUI_TB_GRIPPER);
    const wxSize size(32, 32);
    m_wndToolBar->SetToolBitmapSize(size);
    const std::vector<wxBitmap> images = LoadToolbarImages();
    const struct {
        int id;
        const char* tooltip;
        const char* prompt;
    } buttons[] = {
        {ID_CAPTURE_SCREEN, "New Capture", "Capture a new image"},
        {ID_FILE_SAVE, "Save", "Save the active document"},
        {ID_CAPTURE_SETTINGS, "Set Screen Capture Mode", "Set the screen capture mode"},
        {0, nullptr, nullptr},
        {ID_CAPTURE_VIDEO, "Video Capture", "It is used to capture Video"},
        {ID_RECORD_START, "Start Recording", "Start video/audio recording"},
        {ID_RECORD_PAUSE, "Pause recording", "Pause the video/audio recording"},
        {ID_RECORD_STOP, "Stop recording", "Stop the video/audio recording"},
        {0, nullptr, nullptr},
        {ID_APP_ABOUT, "About", "Display program information, version number and copyright"},
    };
    // The pictures are counted apart from the rows, because separators have none: ID_CAPTURE_VIDEO
    // is row 4 but takes images[3]. A new button needs its picture at the matching place in the
    // list.
    std::size_t image = 0;
    for (const auto& b : buttons) {
        if (!b.id) {
            m_wndToolBar->AddSeparator();
            continue;
        }
        // When there are fewer pictures than buttons, the rest get a plain bitmap of the same
        // size, so that no index runs past the end.
        const wxBitmap picture = image < images.size() ? images[image] : wxBitmap(size);
        ++image;
        m_wndToolBar->AddTool(WxCommand(b.id), b.tooltip, picture, wxNullBitmap, wxITEM_NORMAL,
                              b.tooltip, b.prompt, nullptr);
    }
    // Realize works out the toolbar's size from its tools, so it follows the last AddTool and
    // precedes AddPane, which uses that size.
    m_wndToolBar->Realize();
    // The message pane shows the prompt of the button under the pointer.
    m_wndToolBar->Bind(wxEVT_MOTION, &CMainFrame::OnToolBarMotion, this);
    m_wndToolBar->Bind(wxEVT_LEAVE_WINDOW, &CMainFrame::OnToolBarLeave, this);
    m_mgr.AddPane(m_wndToolBar, wxAuiPaneInfo().Name("toolbar").ToolbarPane().Top().Gripper(true));
}

void CMainFrame::CreateStatusBarPanes() {
    m_wndStatusBar = wxFrame::CreateStatusBar(int(std::size(kIndicators)), wxSTB_DEFAULT_STYLE,
                                              WxCommand(ID_VIEW_STATUS_BAR));
    // A width of -1 takes the space left over by the three fixed panes of 40 pixels.
    const int widths[] = {-1, 40, 40, 40};
    m_wndStatusBar->SetStatusWidths(int(std::size(widths)), widths);
    const int styles[] = {wxSB_FLAT, wxSB_SUNKEN, wxSB_SUNKEN, wxSB_SUNKEN};
    m_wndStatusBar->SetStatusStyles(int(std::size(styles)), styles);
    m_wndStatusBar->SetStatusText("Ready", 0);
    // The lock-key panes follow the keys, whichever program has the focus.
    frametoolkit::WatchLockKeys(LockStateChanged, this);
    // The watch reports changes only, so the state at start-up has to be read once here.
    UpdateLockPanes();
}

void CMainFrame::OnToolBarMotion(wxMouseEvent& event) {
    wxAuiToolBarItem* tool = m_wndToolBar->FindToolByPosition(event.GetX(), event.GetY());
    // Separators and the empty part of the bar count as no tool, which brings "Ready" back.
    const int id = tool && tool->GetKind() != wxITEM_SEPARATOR ? tool->GetId() : wxID_NONE;
    // Motion events come in great numbers; the text is set only when the pointer reaches another
    // tool. An id other than wxID_NONE also means `tool` is not null, which the GetLongHelp call
    // relies on.
    if (id != m_flybyTool) {
        m_flybyTool = id;
        m_wndStatusBar->SetStatusText(id == wxID_NONE ? wxString("Ready") : tool->GetLongHelp(), 0);
    }
    // The toolbar's own handling, such as highlighting the button, still needs the event.
    event.Skip();
}

void CMainFrame::OnToolBarLeave(wxMouseEvent& event) {
    // The pointer can leave straight from a button with no further motion event, so the prompt is
    // cleared here as well.
    if (m_flybyTool != wxID_NONE) {
        m_flybyTool = wxID_NONE;
        m_wndStatusBar->SetStatusText("Ready", 0);
    }
    event.Skip();
}

void CMainFrame::UpdateLockPanes() {
    frametoolkit::LockKeys keys;
    // When the state cannot be read, the panes keep their last text instead of showing every key
    // as off.
    if (!m_wndStatusBar || !frametoolkit::ReadLockKeys(keys))
        return;
    const struct {
        int pane;
        bool on;
        const char* text;
    } panes[] = {{1, keys.caps, "CAP"}, {2, keys.num, "NUM"}, {3, keys.scroll, "SCRL"}};
    for (const auto& p : panes) {
        const wxString text = p.on ? p.text : "";
        // A change of one key comes here for all three panes; the comparison leaves the unchanged
        // ones without a redraw.
        if (m_wndStatusBar->GetStatusText(p.pane) != text)
            m_wndStatusBar->SetStatusText(text, p.pane);
    }
}

HWND CMainFrame::GetSafeHwnd() const {
    // A frame that has not been realised has no X window, so callers must be ready for a null
    // handle.
    const unsigned long window = frametoolkit::XWindowOf(*this);
    return window ? platform::window::HandleOfXWindow(window) : nullptr;
}

CView* CMainFrame::GetActiveView() const {
    wxDocManager* docs = GetDocumentManager();
    // Null when there is no document manager, no current view, or a view of another class.
    return docs ? dynamic_cast<CVistrelView*>(docs->GetCurrentView()) : nullptr;
}

bool CMainFrame::WaitUntilIconized() {
    // Iconizing is a request to the window manager, answered later by an event. The loop gives it
    // up to 500 ms and looks again about every 5 ms.
    const wxLongLong end = wxGetLocalTimeMillis() + 500;
    while (!IsIconized() && wxGetLocalTimeMillis() < end) {
        // The events must be processed here, or IsIconized would never change. Other handlers can
        // therefore run during the wait. The argument true makes a Yield within a Yield do
        // nothing.
        wxTheApp->Yield(true);
        wxMilliSleep(5);
    }
    return IsIconized();
}

BOOL CMainFrame::ShowWindow(int nCmdShow) {
    switch (nCmdShow) {
    case SW_MINIMIZE:
        // Without a window manager nothing iconifies a frame: it hides then.
        Iconize(true);
        // The flag records that the frame was hidden instead of iconified, so that SW_RESTORE
        // knows it must show it again.
        if (!WaitUntilIconized()) {
            Hide();
            m_bHiddenForCapture = true;
        }
        return TRUE;
    case SW_RESTORE:
        if (m_bHiddenForCapture)
            Show();
        // The flag is cleared on each restore, so one hiding is undone once. SW_HIDE does not set
        // it.
        m_bHiddenForCapture = false;
        Iconize(false);
        Raise();
        return TRUE;
    case SW_HIDE:
        return Hide();
    default:
        return Show();
    }
}

void CMainFrame::OnHelpContents(wxCommandEvent&) {
    // The installed book, else the one where the program started, whatever
    // the file dialogs have done to the current folder since.
    const wxString path =
        wxString::FromUTF8(programfolders::HelpBook(m_strStartupDir.utf8_string()));
    // HtmlHelp returns null for a book it cannot show; an already open viewer counts as success
    // and is brought to the front.
    if (!HtmlHelp(this, path))
        AfxMessageBox("Could not found help document.", MB_OK);
}

void CMainFrame::OnClose(wxCloseEvent& event) {
    // Either pointer may be null, and the frame then closes without a recording to stop.
    CVistrelView* view = dynamic_cast<CVistrelView*>(GetActiveView());
    CVistrelDoc* doc = view ? view->GetDocument() : nullptr;
    // As Stop does: the frame pump takes no more frames while the save
    // dialog is open, and the border goes first.
    if (doc && doc->m_captureVideo.m_bCapturing == 1)
        view->OnRecordStop();
    // Skip passes the event on to the document frame's own close handling; without it the frame
    // would stay open.
    event.Skip();
}

void CMainFrame::OnViewToolbar(wxCommandEvent&) {
    wxAuiPaneInfo& pane = m_mgr.GetPane(m_wndToolBar);
    // This changes only the manager's record of the pane; the toolbar appears or goes when Update
    // applies it.
    pane.Show(!pane.IsShown());
    m_mgr.Update();
}

void CMainFrame::OnUpdateViewToolbar(wxUpdateUIEvent& event) {
    // The tick is read from the manager, not kept in a variable, so it stays right however the
    // pane came to be shown or hidden.
    event.Check(m_mgr.GetPane(m_wndToolBar).IsShown());
}

void CMainFrame::OnViewStatusBar(wxCommandEvent&) {
    m_wndStatusBar->Show(!m_wndStatusBar->IsShown());
    // Showing or hiding the bar does not lay the frame out again; the size event makes the
    // remaining area grow or shrink to fit.
    SendSizeEvent();
}

void CMainFrame::OnUpdateViewStatusBar(wxUpdateUIEvent& event) {
    event.Check(m_wndStatusBar->IsShown());
}
