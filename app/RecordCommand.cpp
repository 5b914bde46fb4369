// The record command.
#include "app/RecordCommand.h"

#include "app/ExitStatus.h"
#include "capture/RecordingStatus.h"
#include "capture/VistrelView.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/ScreenSources.h"
#include "platform/kernel/Kernel.h"
#include "platform/shell/Shell.h"
#include "platform/window/Wnd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <wx/app.h>
#include <wx/evtloop.h>

namespace {

std::atomic<int> g_toggleRequests{0};
std::atomic<bool> g_stopRequested{false};
// The first signal caught, for a mode that gives the signals back.
std::atomic<int> g_firstSignal{0};
std::atomic<int> g_stopSignals{0}; // a further one stops a long save
// A handler writes a byte here so that the loop wakes at once rather than at
// its next check; the pipe lives as long as the handlers, to the end.
int g_wakeFds[2] = {-1, -1};

void Caught(int sig) {
    int none = 0;
    g_firstSignal.compare_exchange_strong(none, sig);
    if (g_wakeFds[1] < 0)
        return;
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = write(g_wakeFds[1], "!", 1);
    errno = saved;
}

extern "C" void OnToggleSignal(int sig) {
    g_toggleRequests.fetch_add(1);
    Caught(sig);
}
extern "C" void OnStopSignal(int sig) {
    g_stopRequested.store(true);
    g_stopSignals.fetch_add(1);
    Caught(sig);
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};

} // namespace

void RecordCommand::CatchSignals() {
    if (g_wakeFds[0] < 0 && pipe2(g_wakeFds, O_NONBLOCK | O_CLOEXEC) != 0)
        g_wakeFds[0] = g_wakeFds[1] = -1; // the checks still see the signals, later
    struct sigaction sa {};
    sa.sa_handler = OnToggleSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &sa, nullptr);
    sa.sa_handler = OnStopSignal;
    for (const int sig : kStopSignals) {
        struct sigaction before {};
        // Started under nohup, the recording is meant to outlive its terminal.
        if (sig == SIGHUP && sigaction(SIGHUP, nullptr, &before) == 0 &&
            before.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &sa, nullptr);
    }
    // A reader that went away (`| true`, a closed terminal) makes a write
    // fail, and a saved movie stays saved.
    std::signal(SIGPIPE, SIG_IGN);
}

void RecordCommand::ReleaseSignals() {
    for (const int sig : {SIGUSR1, SIGINT, SIGTERM, SIGQUIT, SIGHUP}) {
        struct sigaction now {};
        if (sigaction(sig, nullptr, &now) == 0 &&
            (now.sa_handler == OnStopSignal || now.sa_handler == OnToggleSignal))
            std::signal(sig, SIG_DFL);
    }
    for (int& fd : g_wakeFds)
        if (fd >= 0)
            close(std::exchange(fd, -1));
    if (const int sig = g_firstSignal.load())
        std::raise(sig);
}

namespace {

// A lost display and a recording the frame pump ended are looked at twice
// a second: each wake-up of the loop costs what a still screen's whole tick
// does, and neither is urgent (signals wake it at once); the recording's end
// is met on time, by a shorter last wait.
constexpr DWORD kCheckMs = 500;

platform::ConsoleAnswers AnswersFor(const CommandLine& cl) {
    platform::ConsoleAnswers a;
    a.compressor = cl.codec;
    a.quality = cl.quality;
    a.audio = cl.audio;
    a.saveAs = cl.outputFile;
    a.stopRequests = [] { return g_stopSignals.load(); };
    return a;
}

} // namespace

RecordCommand::RecordCommand(const CommandLine& cl, wxDocManager& docs)
    : m_cl(cl), m_docs(docs), m_console(AnswersFor(cl)), m_shell(m_console), m_timer(this) {
    Bind(wxEVT_TIMER, &RecordCommand::OnTick, this);
    m_previousMain = AfxSetMainWnd(&m_main);
}

RecordCommand::~RecordCommand() {
    m_timer.Stop();
    m_wakeSource.reset();
    AfxSetMainWnd(m_previousMain);
}

bool RecordCommand::Begin() {
    wxDocument* doc = m_docs.CreateDocument("", wxDOC_NEW);
    m_doc = dynamic_cast<CVistrelDoc*>(doc);
    m_view = m_doc ? dynamic_cast<CVistrelView*>(m_doc->GetFirstView()) : nullptr;
    if (!m_view)
        return false;
    m_main.SetActiveView(m_view);
    m_view->OnInitialUpdate();

    m_doc->m_nAudioMode = m_cl.audio ? AUDIO_ON : AUDIO_OFF;
    m_doc->m_captureWnd.m_bIncludeCursor = m_cl.includeCursor;
    m_doc->m_captureVideo.m_bIncludeCursor = m_cl.includeCursor;

    // The two corners arrive as a finished drag of the selection window would leave them.
    CCaptureWnd& cw = m_doc->m_captureWnd;
    const RECT& a = *m_cl.area;
    cw.m_ptStart = CPoint(std::min(a.left, a.right), std::min(a.top, a.bottom));
    cw.m_ptEnd = CPoint(std::max(a.left, a.right), std::max(a.top, a.bottom));
    cw.m_bAreaReady = 1;
    m_view->SendMessage(WM_LBUTTONUP, 0, 0);

    m_view->OnRecordStart();
    if (!m_doc->m_captureVideo.m_bCapturing)
        return false;
    if (g_stopRequested.load()) {
        // Stopped while starting: not a frame is taken, nothing replaced.
        m_view->OnRecordStop();
        Finish(false);
        return true;
    }
    std::fprintf(stderr, "vistrel: recording %d seconds into %s\n", m_cl.seconds,
                 m_cl.OutputPath().c_str());
    if (g_wakeFds[0] >= 0)
        m_wakeSource.reset(
            wxEventLoopBase::AddSourceForFD(g_wakeFds[0], this, wxEVENT_SOURCE_INPUT));
    ArmCheck();
    return true;
}

void RecordCommand::ArmCheck() {
    const DWORD end = DWORD(m_cl.seconds) * 1000u, recorded = RecordedMs();
    const DWORD left = recorded < end ? end - recorded : 0;
    m_timer.StartOnce(int(std::clamp<DWORD>(left, 1, kCheckMs)));
}

void RecordCommand::OnReadWaiting() {
    char bytes[64];
    while (read(g_wakeFds[0], bytes, sizeof bytes) > 0) {
    }
    Check();
}

DWORD RecordCommand::RecordedMs() const {
    return RecordingStatus::RecordedMs(m_doc->m_captureVideo);
}

void RecordCommand::OnTick(wxTimerEvent&) {
    Check();
}

void RecordCommand::Check() {
    if (m_finished)
        return;
    platform::window::ProcessWindowEvents();
    CCaptureVideo& s = m_doc->m_captureVideo;
    const bool lost = platform::gdi::DisplayLost();
    if (lost)
        std::fprintf(stderr, "vistrel: the connection to the X display was lost; the recording "
                             "ends here\n");
    if (!s.m_bCapturing) {
        // The frame pump ended the recording after a failure, save included.
        if (const std::string why = platform::gdi::ChosenScreenSource().Ended(); !why.empty())
            std::fprintf(stderr, "vistrel: %s; the recording ends here\n", why.c_str());
        Finish(true);
        return;
    }
    if (lost) {
        m_view->OnRecordStop();
        Finish(true);
        return;
    }
    for (int n = g_toggleRequests.exchange(0); n > 0; --n) {
        if (s.m_bCanPause)
            m_view->OnRecordPause();
        else if (s.m_bCanStart)
            m_view->OnRecordStart();
    }
    if (g_stopRequested.load() || RecordedMs() >= DWORD(m_cl.seconds) * 1000u) {
        m_view->OnRecordStop();
        Finish(false);
        return;
    }
    ArmCheck();
}

void RecordCommand::Finish(bool cutShort) {
    m_finished = true;
    m_timer.Stop();
    const CAVIGenerator& g = m_doc->m_captureVideo.m_aviGenerator;
    // The live status says it only on a terminal: a log learns it here.
    if (const std::string shortfall = RecordingStatus::WholeShortfall(m_doc->m_captureVideo);
        !shortfall.empty())
        std::fprintf(stderr,
                     "vistrel: the movie has a picture of its own for %s; the others repeat the "
                     "one before (the compressor or the machine could not keep up)\n",
                     shortfall.c_str());
    if (g.m_bSaved) {
        if (cutShort)
            std::fprintf(stderr,
                         "vistrel: the recording ended early; what was recorded is saved\n");
        std::printf("%s\n", g.m_strSaved.c_str());
        m_exitCode = cutShort               ? kExitCutShort
                     : g.m_bSoundIncomplete ? kExitSoundIncomplete
                                            : kExitOk;
    } else {
        // The generator has said why: no frame, or kept for --recover.
        m_exitCode = g.m_strKept.empty() ? kExitFailed : kExitKept;
    }
    // A loop that has not started yet ends as soon as it does.
    wxAppConsole* app = wxAppConsole::GetInstance();
    if (wxEventLoopBase::GetActive())
        app->ExitMainLoop();
    else
        app->CallAfter([app] { app->ExitMainLoop(); });
}
