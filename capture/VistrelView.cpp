// The capture view: commands and their enabling rules.
#include "capture/VistrelView.h"

#include "capture/StillImage.h"
#include "capture/VistrelCanvas.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/OwnedDC.h"
#include "platform/gdi/ScreenSources.h"
#include "platform/kernel/Kernel.h"
#include "platform/shell/Shell.h"
#include "res/Resource.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <wx/app.h>
#include <wx/aui/framemanager.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/imagpng.h>

wxIMPLEMENT_DYNAMIC_CLASS(CVistrelView, wxView);

namespace {
constexpr int kTimerId = 1;
constexpr int kTimerMs = 67;
// How long before its tick a pause's timer comes (see OnRecordPause).
constexpr int kPauseLeadMs = 3;
} // namespace

CVistrelView::CVistrelView() {
    Bind(wxEVT_TIMER, &CVistrelView::OnTimerEvent, this, kTimerId);
    BindCommands();
}

CVistrelView::~CVistrelView() {
    // A selection waiting for the desktop's answer opens on no view.
    if (m_bPreparing)
        platform::gdi::ChosenScreenSource().Abandon();
    if (m_timer)
        m_timer->Stop();
    if (m_canvas)
        m_canvas->ForgetView();
}

void CVistrelView::BindCommands() {
    const auto command = [this](int id, void (CVistrelView::*handler)()) {
        Bind(
            wxEVT_MENU, [this, handler](wxCommandEvent&) { (this->*handler)(); }, WxCommand(id));
    };
    const auto enabling = [this](int id, bool (CVistrelView::*rule)() const) {
        Bind(
            wxEVT_UPDATE_UI, [this, rule](wxUpdateUIEvent& e) { e.Enable((this->*rule)()); },
            WxCommand(id));
    };
    command(ID_CAPTURE_SCREEN, &CVistrelView::OnCaptureScreen);
    enabling(ID_CAPTURE_SCREEN, &CVistrelView::OnUpdateCaptureScreen);
    command(ID_CAPTURE_VIDEO, &CVistrelView::OnCaptureVideo);
    enabling(ID_CAPTURE_VIDEO, &CVistrelView::OnUpdateCaptureVideo);
    command(ID_CAPTURE_SETTINGS, &CVistrelView::OnCaptureSettings);
    command(ID_FILE_SAVE, &CVistrelView::OnFileSave);
    enabling(ID_FILE_SAVE, &CVistrelView::OnUpdateFileSave);
    command(ID_EDIT_COPY, &CVistrelView::OnEditCopy);
    enabling(ID_EDIT_COPY, &CVistrelView::OnUpdateEditCopy);
    command(ID_RECORD_START, &CVistrelView::OnRecordStart);
    enabling(ID_RECORD_START, &CVistrelView::OnUpdateRecordStart);
    command(ID_RECORD_PAUSE, &CVistrelView::OnRecordPause);
    enabling(ID_RECORD_PAUSE, &CVistrelView::OnUpdateRecordPause);
    command(ID_RECORD_STOP, &CVistrelView::OnRecordStop);
    enabling(ID_RECORD_STOP, &CVistrelView::OnUpdateRecordStop);
}

CVistrelDoc* CVistrelView::GetDocument() const {
    return static_cast<CVistrelDoc*>(wxView::GetDocument());
}

bool CVistrelView::OnCreate(wxDocument* doc, long flags) {
    if (!wxView::OnCreate(doc, flags))
        return false;
    // A command-line recording runs without the toolkit's windows.
    auto* gui = dynamic_cast<wxApp*>(wxAppConsole::GetInstance());
    auto* frame = gui ? dynamic_cast<wxFrame*>(gui->GetTopWindow()) : nullptr;
    if (!frame)
        return true; // a run without a window
    m_canvas = new CVistrelCanvas(this, frame);
    SetFrame(frame);
    // A frame that lays out docking bars takes the canvas as its centre.
    if (wxAuiManager* bars = wxAuiManager::GetManager(frame)) {
        bars->AddPane(m_canvas, wxAuiPaneInfo().Name("view").CenterPane());
        bars->Update();
    }
    return true;
}

bool CVistrelView::OnClose(bool deleteWindow) {
    if (!wxView::OnClose(deleteWindow))
        return false;
    if (m_timer)
        m_timer->Stop();
    return true;
}

void CVistrelView::OnChangeFilename() {
    wxFrame* frame = dynamic_cast<wxFrame*>(GetFrame());
    CVistrelDoc* doc = GetDocument();
    if (!frame || !doc)
        return;
    // A new document's title is empty; an opened one shows its file's name.
    wxString title = doc->GetTitle();
    if (title.empty() && !doc->GetFilename().empty())
        title = wxFileName(doc->GetFilename()).GetFullName();
    // While it records, the caption leads with the time, so that a minimised
    // window still tells it.
    if (m_status.Shown() && m_pDoc) {
        const std::string state = m_status.State(m_pDoc->m_captureVideo);
        title = title.empty() ? wxString(state) : state + " - " + title;
    }
    frame->SetTitle(title + " - Quillon Utility");
}

void CVistrelView::OnInitialUpdate() {
    if (m_canvas)
        m_canvas->SetScrollSizes(100, 100);
    if (!m_timer)
        m_timer = std::make_unique<wxTimer>(this, kTimerId);
    RestartTicks();
    m_pDoc = GetDocument();
    // The one view is the active one, so commands of the frame reach it.
    Activate(true);
    OnChangeFilename();
}

void CVistrelView::OnTimerEvent(wxTimerEvent&) {
    m_bTimedTick = true;
    OnTimer(kTimerId);
    m_bTimedTick = false;
    ScheduleTick();
}

// Whole periods from the running tick's own time until now: those a stall
// (the program stopped, the display holding up a grab, a machine too busy)
// let pass without a tick. A tick not of the timer's cadence passed none.
int CVistrelView::PeriodsPassed() const {
    using namespace std::chrono;
    const auto late = steady_clock::now() - m_nextTick;
    return m_bTimedTick && late > late.zero() ? int(late / milliseconds(kTimerMs)) : 0;
}

// The ticks keep the 67 ms cadence: each is set for its own time counted
// from the first, since the toolkit counts a period from when the last tick
// ran and so lets every late tick delay all that follow. While frames are
// taken the cadence never breaks: a tick whose time has passed comes at
// once and stands for every period since (see PumpFrame). Otherwise a late
// tick's periods are dropped, not queued.
void CVistrelView::ScheduleTick() {
    using namespace std::chrono;
    const auto period = milliseconds(kTimerMs);
    const auto now = steady_clock::now();
    m_nextTick += m_ticksDue * period;
    if (!m_bKeepCadence && m_nextTick + period <= now)
        m_nextTick = now;
    m_ticksDue = 1;
    m_bKeepCadence = false;
    const auto wait = duration_cast<microseconds>(m_nextTick - now).count();
    m_timer->StartOnce(std::max(1, int((wait + 999) / 1000)));
}

// Before the sound stops for a pause or the stop: the ticks whose time
// passed without a tick running (a stall just before) are repeats, then
// the last frame's time runs to its end, where the sound ends too.
void CVistrelView::EndFrameTime() {
    using namespace std::chrono;
    const auto period = milliseconds(kTimerMs);
    CCaptureVideo& s = m_pDoc->m_captureVideo;
    auto now = steady_clock::now();
    // Without a timer (ticks called directly) there is no cadence to keep.
    if (m_timer && now > m_nextTick && s.m_bCapturing == 1 && s.m_aviGenerator.m_lFrame > 0) {
        const int passed = int((now - m_nextTick + period - nanoseconds(1)) / period);
        for (int n = 0; n < passed && s.m_aviGenerator.WriteRepeat() >= 0; ++n) {
            m_nextTick += period;
            ++s.m_lMissedFrames;
        }
        now = steady_clock::now();
    }
    std::this_thread::sleep_until(std::min(m_nextTick, now + period));
}

// The next tick comes at once, and the cadence counts from it.
void CVistrelView::RestartTicks() {
    m_nextTick = std::chrono::steady_clock::now() - std::chrono::milliseconds(kTimerMs);
    m_ticksDue = 1;
    m_bKeepCadence = false;
    ScheduleTick();
}

LRESULT CVistrelView::SendMessage(UINT message, WPARAM, LPARAM) {
    if (message == WM_LBUTTONUP)
        OnLButtonUp(0, CPoint(0, 0));
    return 0;
}

void CVistrelView::StartSelection(int mode) {
    const CVistrelDoc& doc = *m_pDoc;
    const BOOL pointer = mode == CAPTURE_VIDEO_AREA ? doc.m_captureVideo.m_bIncludeCursor
                                                    : doc.m_captureWnd.m_bIncludeCursor;
    const CMainWindow* main = AfxGetMainWnd();
    const unsigned long window =
        platform::window::XWindowOfHandle(main ? main->GetSafeHwnd() : nullptr);
    m_bPreparing = true;
    // The desktop may ask the person first (the portal's dialog, over this
    // window): the selection opens once it has answered, and the window goes
    // on meanwhile.
    platform::gdi::ChosenScreenSource().Prepare(
        {pointer != 0, window}, [this, mode](const std::string& why) { OpenSelection(mode, why); });
}

void CVistrelView::OpenSelection(int mode, const std::string& unavailable) {
    m_bPreparing = false;
    // Where the screen cannot be captured, saying so beats a black picture.
    if (!unavailable.empty()) {
        AfxMessageBox(unavailable.c_str(), MB_OK);
        return;
    }
    CCaptureWnd& cw = m_pDoc->m_captureWnd;
    CMainWindow* main = AfxGetMainWnd();
    if (main)
        main->ShowWindow(SW_MINIMIZE);
    Sleep(1);
    cw.CreateEx(WS_EX_TOPMOST | WS_EX_TRANSPARENT,
                AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW, nullptr, nullptr, nullptr),
                "capture window", WS_POPUP | WS_VISIBLE | WS_BORDER, 0, 0,
                GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                main ? main->GetSafeHwnd() : nullptr, nullptr);
    cw.SetMode(mode);
    cw.ResetSelection();
    if (m_canvas)
        m_canvas->Refresh();
}

void CVistrelView::OnCaptureScreen() {
    StartSelection(m_pDoc->m_nCaptureMode);
}

void CVistrelView::OnCaptureVideo() {
    StartSelection(CAPTURE_VIDEO_AREA);
}

void CVistrelView::OnCaptureSettings() {
    COptionDlg& dlg = m_pDoc->m_optionDlg;
    if (dlg.DoModal() != IDOK)
        return;
    m_pDoc->m_nCaptureMode = dlg.m_nCaptureMode;
    m_pDoc->m_nAudioMode = dlg.m_nAudioMode;
    m_pDoc->m_captureWnd.m_bIncludeCursor = dlg.m_bIncludeCursor;
    m_pDoc->m_captureVideo.m_bIncludeCursor = dlg.m_bIncludeCursor;
}

void CVistrelView::OnFileSave() {
    platform::SaveFileRequest request{"Windows BMP file|*.bmp||", "bmp", "capture.bmp",
                                      platform::OFN_HIDEREADONLY | platform::OFN_OVERWRITEPROMPT,
                                      platform::SaveKind::Still};
    const auto path = platform::CurrentShell().SaveFileDialog(request);
    if (!path)
        return;
    m_pDoc->m_captureWnd.writeBMP(path->c_str(), platform::gdi::OwnedDC::Display().get());
}

namespace {

// Other programs paste the picture as PNG (the toolkit offers it so), for as
// long as the program runs; where the desktop runs a clipboard manager, the
// manager keeps it after the program ends.
bool PutOnClipboard(const wxImage& image) {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxClipboardLocker open;
    if (!open || !wxTheClipboard->SetData(new wxBitmapDataObject(wxBitmap(image))))
        return false;
    wxTheClipboard->Flush();
    return true;
}

} // namespace

void CVistrelView::OnEditCopy() {
    const wxImage image =
        StillImage(static_cast<HBITMAP>(m_pDoc->m_captureWnd.m_bitmap.GetSafeHandle()));
    if (!image.IsOk() || !PutOnClipboard(image))
        AfxMessageBox("The picture could not be put on the clipboard.", MB_OK);
}

namespace {

// Which of Start, Pause and Stop the enabling pass offers next.
void SetCommandFlags(CCaptureVideo& s, BOOL start, BOOL pause, BOOL stop) {
    s.m_bCanStart = start;
    s.m_bCanPause = pause;
    s.m_bCanStop = stop;
}

} // namespace

void CVistrelView::OnRecordStart() {
    CCaptureVideo& s = m_pDoc->m_captureVideo;
    SetCommandFlags(s, 0, 1, 1);
    if (m_bPausePending) {
        m_bPausePending = false; // resumed before the pause took effect
        return;
    }
    if (s.m_bCapturing == 0)
        s.m_nAudioMode = m_pDoc->m_nAudioMode;
    s.StartRecording();
    if (s.m_bCapturing == 0) {
        SetCommandFlags(s, 0, 0, 0);
        s.HideBorder();
        return;
    }
    // The ticks count from now, when the sound starts: a frame stands for
    // the 67 ms from its tick's own time, so picture and sound start each
    // stretch together.
    if (m_timer)
        RestartTicks();
}

void CVistrelView::OnRecordPause() {
    CCaptureVideo& s = m_pDoc->m_captureVideo;
    SetCommandFlags(s, 1, 0, 1);
    m_bPausePending = true;
    // The timer comes a little late; the pause waits for the tick's own time
    // from just before it.
    if (m_timer) {
        using namespace std::chrono;
        const auto early = duration_cast<milliseconds>(m_nextTick - steady_clock::now()) -
                           milliseconds(kPauseLeadMs);
        m_timer->StartOnce(std::max(1, int(early.count())));
    }
}

void CVistrelView::OnRecordStop() {
    CCaptureVideo& s = m_pDoc->m_captureVideo;
    if (m_bPausePending || (s.m_bCapturing == 1 && !s.m_bPaused && m_timer)) {
        // The last frame's time ends at the next tick: the sound ends there
        // too, so that the movie's picture and sound are equally long.
        if (!m_bPausePending)
            EndFrameTime();
        m_bPausePending = false;
        s.PauseRecording();
    }
    SetCommandFlags(s, 0, 0, 0);
    s.HideBorder();
    s.StopRecording();
}

bool CVistrelView::OnUpdateCaptureScreen() const {
    return m_pDoc && m_pDoc->m_captureVideo.m_bCapturing != 1;
}
bool CVistrelView::OnUpdateCaptureVideo() const {
    return m_pDoc && m_pDoc->m_captureVideo.m_bCapturing != 1;
}
bool CVistrelView::OnUpdateFileSave() const {
    return m_pDoc && m_pDoc->m_captureWnd.m_bHaveImage == 1;
}
bool CVistrelView::OnUpdateEditCopy() const {
    return OnUpdateFileSave();
}
bool CVistrelView::OnUpdateRecordStart() const {
    return m_pDoc && m_pDoc->m_captureVideo.m_bCanStart != 0;
}
bool CVistrelView::OnUpdateRecordPause() const {
    return m_pDoc && m_pDoc->m_captureVideo.m_bCanPause != 0;
}
bool CVistrelView::OnUpdateRecordStop() const {
    return m_pDoc && m_pDoc->m_captureVideo.m_bCanStop != 0;
}
bool CVistrelView::Selecting() const {
    return m_pDoc && m_pDoc->m_captureWnd.GetSafeHwnd() != nullptr;
}
