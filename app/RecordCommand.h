// `vistrel --record`: a recording driven from the command line through the
// very document, view, session, generator and strips that the window uses;
// the console shell answers the compressor, audio-format and save prompts.
#pragma once

#include "app/CommandLine.h"
#include "platform/shell/ConsoleShell.h"
#include "platform/window/HeadlessMainWindow.h"

#include <memory>
#include <wx/docview.h>
#include <wx/evtloopsrc.h>
#include <wx/timer.h>

class CVistrelDoc;
class CVistrelView;

class RecordCommand : public wxEvtHandler, private wxEventLoopSourceHandler {
public:
    RecordCommand(const CommandLine& cl, wxDocManager& docs);
    ~RecordCommand() override;

    // Takes SIGUSR1 (pause, resume), SIGINT, SIGTERM, SIGQUIT and SIGHUP
    // (stop and save; SIGHUP not where it was ignored, as nohup does) from now
    // on, and ignores SIGPIPE; called before anything else runs, so that no
    // signal ends the program unsaved.
    static void CatchSignals();
    // For the modes that record nothing: those signals do what they do by
    // default again, and one that came while they were caught does it now.
    static void ReleaseSignals();
    // Marks the area and starts the recording; false when it did not start.
    bool Begin();
    // An ExitStatus: 0 when the movie was saved as asked.
    int ExitCode() const { return m_exitCode; }

private:
    void OnTick(wxTimerEvent& event);
    // A signal arrived: its byte is read and the checks run now.
    void OnReadWaiting() override;
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override {}
    void Check();
    void ArmCheck();
    DWORD RecordedMs() const;
    // `cutShort`: a failure ended the recording before its time.
    void Finish(bool cutShort);

    CommandLine m_cl;
    wxDocManager& m_docs;
    platform::ConsoleShell m_console;
    platform::ScopedShell m_shell;
    CHeadlessMainWindow m_main;
    CMainWindow* m_previousMain = nullptr;
    CVistrelDoc* m_doc = nullptr;
    CVistrelView* m_view = nullptr;
    wxTimer m_timer;
    std::unique_ptr<wxEventLoopSource> m_wakeSource;
    bool m_finished = false;
    int m_exitCode = 1;
};
