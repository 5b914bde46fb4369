// The application object of a command-line recording.
#include "app/ConsoleApp.h"

#include "app/DocManager.h"
#include "app/RecordCommand.h"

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

int CConsoleApp::OnExit() {
    m_record.reset();
    if (m_docManager)
        m_docManager->CloseDocuments(true);
    m_docManager.reset();
    return wxAppConsole::OnExit();
}
