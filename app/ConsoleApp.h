// The application object of a command-line recording: the framework's base
// services, document manager and event loop, without the toolkit's display
// connection or widgets, so that a recording pays only for what it uses.
// The document, view, session and generator are the window's own.
#pragma once

#include "app/CommandLine.h"

#include <memory>
#include <wx/app.h>

class CDocManager;
class RecordCommand;

class CConsoleApp : public wxAppConsole {
public:
    explicit CConsoleApp(const CommandLine& cl);
    ~CConsoleApp() override;

    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;

protected:
    wxAppTraits* CreateTraits() override;

private:
    CommandLine m_cl;
    std::unique_ptr<CDocManager> m_docManager;
    std::unique_ptr<RecordCommand> m_record;
};
