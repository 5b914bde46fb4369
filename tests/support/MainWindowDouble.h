// The program's main window as a test sees it: it records how it was asked
// to show itself and which messages reached its active view.
#pragma once

#include "platform/window/MainWindow.h"

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

class MainWindowDouble : public CMainWindow, public CView {
public:
    MainWindowDouble() : m_previous(AfxSetMainWnd(this)) {}
    ~MainWindowDouble() override { AfxSetMainWnd(m_previous); }

    BOOL ShowWindow(int nCmdShow) override {
        events.push_back("show " + std::to_string(nCmdShow));
        return TRUE;
    }
    HWND GetSafeHwnd() const override { return nullptr; }
    CView* GetActiveView() const override {
        return hasView ? const_cast<MainWindowDouble*>(this) : nullptr;
    }
    LRESULT SendMessage(UINT message, WPARAM, LPARAM) override {
        events.push_back("message " + std::to_string(message));
        if (onMessage)
            onMessage(message);
        return 0;
    }

    bool hasView = true;
    std::vector<std::string> events;
    std::function<void(UINT)> onMessage;

private:
    CMainWindow* m_previous;
};

} // namespace testsupport
