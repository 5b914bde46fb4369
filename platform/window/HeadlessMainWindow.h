// The main window of a run without one (the command line): nothing to show
// or hide, and one view that is always the active one.
#pragma once

#include "platform/window/MainWindow.h"

class CHeadlessMainWindow : public CMainWindow {
public:
    explicit CHeadlessMainWindow(CView* view = nullptr) : m_view(view) {}

    BOOL ShowWindow(int) override { return TRUE; }
    HWND GetSafeHwnd() const override { return nullptr; }
    CView* GetActiveView() const override { return m_view; }
    void SetActiveView(CView* view) { m_view = view; }

private:
    CView* m_view;
};
