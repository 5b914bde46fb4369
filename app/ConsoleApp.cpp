// The application object of a command-line recording.
#include "app/ConsoleApp.h"

#include "app/DocManager.h"
#include "app/RecordCommand.h"

#include <ctime>
#include <wx/apptrait.h>
#include <wx/evtloop.h>

namespace {

// The framework's console loop waits whole milliseconds, rounded down, and
// then spins through the last one before each timer is due (a wait of 0 ms,
// again and again): with a frame timer and a command timer that is a
// thousand wake-ups a second. A wait that brought nothing ended less than a
// millisecond before the timer, so one millisecond's sleep reaches it in one
// wake-up (a quarter of one took three, each a still screen's whole tick).
class CalmEventLoop : public wxConsoleEventLoop {
public:
    int DispatchTimeout(unsigned long timeout) override {
        const int result = wxConsoleEventLoop::DispatchTimeout(timeout);
        if (result < 0) {
            const timespec millisecond{0, 1000000};
            nanosleep(&millisecond, nullptr);
        }
        return result;
    }
};

class ConsoleTraits : public wxConsoleAppTraits {
public:
    wxEventLoopBase* CreateEventLoop() override { return new CalmEventLoop; }
};

} // namespace

CConsoleApp::CConsoleApp(const CommandLine& cl) : m_cl(cl) {}

CConsoleApp::~CConsoleApp() = default;

bool CConsoleApp::OnInit() {
    SetAppName("Vistrel");
    m_docManager = std::make_unique<CDocManager>();
    RegisterDocumentTemplate(*m_docManager);
    m_record = std::make_unique<RecordCommand>(m_cl, *m_docManager);
    return m_record->Begin();
}

int CConsoleApp::OnRun() {
    wxAppConsole::OnRun();
    return m_record->ExitCode();
}

wxAppTraits* CConsoleApp::CreateTraits() {
    return new ConsoleTraits;
}

int CConsoleApp::OnExit() {
    m_record.reset();
    if (m_docManager)
        m_docManager->CloseDocuments(true);
    m_docManager.reset();
    return wxAppConsole::OnExit();
}
