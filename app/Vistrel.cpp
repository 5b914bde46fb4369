// The application object.
#include "app/Vistrel.h"

#include "app/CommandLineInfo.h"
#include "app/DocManager.h"
#include "app/ExitStatus.h"
#include "app/FrameToolkit.h"
#include "app/LeftoverOffer.h"
#include "app/MainFrm.h"
#include "app/Profile.h"
#include "app/ProgramFolders.h"
#include "app/SplashWnd.h"
#include "capture/VistrelDoc.h"
#include "capture/VistrelView.h"
#include "dialogs/AboutDlg.h"
#include "dialogs/WindowShell.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/ScreenSources.h"
#include "platform/shell/SaveFolders.h"
#include "platform/window/Wnd.h"
#include "res/Resource.h"

#include <cstdio>
#include <cstdlib>
#include <wx/config.h>
#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>
#include <wx/fileconf.h>
#include <wx/msgdlg.h>

wxIMPLEMENT_APP_NO_MAIN(CVistrelApp);

namespace {

CommandLine g_commandLine;
// Where the profile keeps the portal's token for the screen cast's monitor.
const char* const kRestoreToken = "/Screen Cast/Restore Token";
// Where it keeps the folders the save dialogs last saved into.
const struct {
    platform::SaveKind kind;
    const char* key;
} kSaveFolders[] = {{platform::SaveKind::Movie, "/Save Folders/Movies"},
                    {platform::SaveKind::Still, "/Save Folders/Stills"}};

// Reads the display services' X connection whenever it has something.
class WindowEventSource : public wxEventLoopSourceHandler {
public:
    void OnReadWaiting() override { platform::window::ProcessWindowEvents(); }
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override {}
};

WindowEventSource g_windowEvents;

// Nothing can be shown or asked any more: an open recording is kept for the
// next start and --recover, the person is told where, and the program ends.
// Runs inside the X call that noticed.
void LeaveOnLostDisplay() {
    CMainWindow* main = AfxGetMainWnd();
    auto* view = main ? dynamic_cast<CVistrelView*>(main->GetActiveView()) : nullptr;
    const std::string kept =
        view && view->m_pDoc ? view->m_pDoc->m_captureVideo.KeepForRecovery() : std::string();
    if (kept.empty())
        std::fprintf(stderr, "vistrel: the connection to the X display was lost\n");
    else
        std::fprintf(stderr,
                     "vistrel: the connection to the X display was lost; the recording is kept "
                     "as %s: Vistrel offers to save it when it next starts, and \"vistrel "
                     "--recover FOLDER\" saves it into a folder\n",
                     kept.c_str());
    std::_Exit(kExitFailed);
}

} // namespace

CVistrelApp::CVistrelApp() {
    Bind(wxEVT_IDLE, &CVistrelApp::OnIdle, this);
}

CVistrelApp::~CVistrelApp() = default;

void CVistrelApp::SetCommandLine(const CommandLine& cl) {
    g_commandLine = cl;
}

bool CVistrelApp::OnInit() {
    SetAppName("Vistrel");
    SetAppDisplayName("Vistrel");
    m_docManager = std::make_unique<CDocManager>();
    RegisterDocumentTemplate(*m_docManager);
    return InitInstance();
}

bool CVistrelApp::InitInstance() {
    CCommandLineInfo splashInfo;
    ParseCommandLine(g_commandLine.windowArguments, splashInfo);
    CSplashWnd::EnableSplash(splashInfo.m_bShowSplash);
    m_profile = std::make_unique<CProfile>(CProfile::DefaultPath());
    std::string profileProblem;
    wxConfigBase::Set(m_profile->Load(profileProblem).release());
    m_docManager->FileHistoryLoad(*wxConfigBase::Get());
    // On Wayland the person's choice of monitor for the screen cast is kept,
    // so the compositor asks once.
    platform::gdi::ChosenScreenSource().SetRestoreToken(
        wxConfigBase::Get()->Read(kRestoreToken, wxString()).utf8_string());
    // Folders are taken as written, "$" and all.
    wxConfigBase::Get()->SetExpandEnvVars(false);
    platform::SaveFolders& folders = platform::SaveFolders::Get();
    folders.SetProgramFolders(programfolders::OwnFolders());
    for (const auto& f : kSaveFolders)
        folders.SetLastUsed(f.kind, wxConfigBase::Get()->Read(f.key, wxString()).utf8_string());
    CCommandLineInfo cmdInfo;
    ParseCommandLine(g_commandLine.windowArguments, cmdInfo);
    m_frame = new CMainFrame(m_docManager.get(), nullptr);
    SetTopWindow(m_frame);
    m_shell = std::make_unique<WindowShell>();
    m_shell->SetFrame(m_frame);
    platform::SetCurrentShell(m_shell.get());
    AfxSetMainWnd(m_frame);
    m_frame->Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnAppAbout(); }, WxCommand(ID_APP_ABOUT));
    m_frame->Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { m_frame->Close(); }, WxCommand(ID_APP_EXIT));
    if (void* display = frametoolkit::ToolkitXDisplay())
        platform::gdi::SurviveDisplayLoss(display);
    platform::gdi::OnDisplayLost(LeaveOnLostDisplay);
    auto* doc =
        dynamic_cast<CVistrelDoc*>(m_docManager->CreateFirstDocument(cmdInfo.m_strFileName));
    if (!doc)
        return false;
    m_frame->Show(true);
    m_frame->Update();
    // Once the window is up: a profile set aside is said, and recordings a
    // crash left unsaved are offered.
    CallAfter([profileProblem, heldKeys = m_frame->HeldKeysMessage()] {
        if (!profileProblem.empty())
            AfxMessageBox(profileProblem.c_str(), MB_OK);
        if (!heldKeys.empty())
            AfxMessageBox(heldKeys.c_str(), MB_OK);
        // The portal's screen cast itself is asked for at the first capture:
        // its dialog belongs to that moment.
        platform::gdi::ChosenScreenSource().Check([](const std::string& reason) {
            if (!reason.empty())
                AfxMessageBox(reason.c_str(), MB_OK);
            CLeftoverOffer::OfferAll();
        });
    });
    return true;
}

void CVistrelApp::OnEventLoopEnter(wxEventLoopBase* loop) {
    wxApp::OnEventLoopEnter(loop);
    const int fd = platform::window::WindowEventFd();
    // The toolkit also calls this with no loop, when none is active any more.
    if (loop && loop->IsMain() && !m_windowEvents && fd >= 0)
        m_windowEvents = loop->AddSourceForFD(fd, &g_windowEvents, wxEVENT_SOURCE_INPUT);
}

void CVistrelApp::OnEventLoopExit(wxEventLoopBase* loop) {
    if (loop && loop->IsMain()) {
        delete m_windowEvents;
        m_windowEvents = nullptr;
    }
    wxApp::OnEventLoopExit(loop);
}

void CVistrelApp::OnIdle(wxIdleEvent& event) {
    // Events that other calls on the connection read ahead wait here.
    platform::window::ProcessWindowEvents();
    event.Skip();
}

void CVistrelApp::OnAssertFailure(const wxChar* file, int line, const wxChar* func,
                                  const wxChar* cond, const wxChar* msg) {
    std::fprintf(stderr, "vistrel: internal check failed at %s:%d in %s: %s %s\n",
                 wxString(file).utf8_str().data(), line, wxString(func).utf8_str().data(),
                 wxString(cond).utf8_str().data(), wxString(msg).utf8_str().data());
}

int CVistrelApp::FilterEvent(wxEvent& event) {
    return CSplashWnd::FilterAppMessage(event) ? Event_Processed : Event_Skip;
}

// The framework would write the profile at its own clean-up, when nothing
// can be shown any more: it is written here, and a failure is said once.
void CVistrelApp::SaveProfile() {
    std::unique_ptr<wxConfigBase> config(wxConfigBase::Set(nullptr));
    auto* file = dynamic_cast<wxFileConfig*>(config.get());
    if (!file || !m_profile)
        return;
    m_docManager->FileHistorySave(*file);
    if (const std::string token = platform::gdi::ChosenScreenSource().RestoreToken();
        !token.empty())
        file->Write(kRestoreToken, wxString::FromUTF8(token));
    for (const auto& f : kSaveFolders)
        if (const std::string& folder = platform::SaveFolders::Get().LastUsed(f.kind);
            !folder.empty())
            file->Write(f.key, wxString::FromUTF8(folder));
    if (const auto reason = m_profile->Save(*file))
        wxMessageBox("Vistrel could not save its settings as " + m_profile->Path() + ": " +
                         *reason + ".",
                     "Vistrel", wxOK);
}

void CVistrelApp::OnAppAbout() {
    CAboutDlg aboutDlg;
    aboutDlg.DoModal();
}

int CVistrelApp::OnExit() {
    // What the desktop answers from here on has no window to go to.
    platform::gdi::ChosenScreenSource().Abandon();
    if (m_docManager) {
        SaveProfile();
        m_docManager->CloseDocuments(true);
    }
    platform::SetCurrentShell(nullptr);
    AfxSetMainWnd(nullptr);
    m_docManager.reset();
    return wxApp::OnExit();
}
