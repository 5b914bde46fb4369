// A private desktop for the end-to-end stories: Xvfb with the openbox window
// manager, windows found by their names through a connection of its own,
// input through xdotool, and the screen read back as pictures.
#pragma once

#include "platform/Records.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Pictures.h"
#include "tests/support/TestScreen.h"
#include "tests/support/Wait.h"
#include "tests/support/XvfbServer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace e2e {

constexpr int kTimeoutMs = testsupport::kWaitMs;

using testsupport::WaitUntil;

// A window as a person sees it: its X id and its client area on the screen.
struct ScreenWindow {
    unsigned long id = 0;
    RECT rect{};

    int Width() const { return rect.right - rect.left; }
    int Height() const { return rect.bottom - rect.top; }
};

class Desktop {
public:
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 1024;

    Desktop();
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    bool Ok() const { return m_dpy != nullptr && m_error.empty(); }
    const std::string& Error() const { return m_error; }
    const std::string& Name() const { return m_server.Name(); }
    testsupport::TestScreen& Screen() { return *m_screen; }

    // Viewable windows named exactly `name`, top-level ones and those that
    // the window manager has framed.
    std::vector<ScreenWindow> Viewable(const std::string& name);
    std::optional<ScreenWindow> WaitForWindow(const std::string& name, int ms = kTimeoutMs);
    bool WaitUntilGone(const std::string& name, int ms = kTimeoutMs);
    // The window manager shows `id` as an icon (its WM_STATE is Iconic).
    bool Iconic(unsigned long id);

    // Input through XTEST, as xdotool sends it; false when xdotool failed.
    bool Xdo(const std::string& arguments);
    bool MoveTo(POINT p);
    bool Click(POINT p);
    bool Drag(POINT from, POINT to);
    bool Keys(const std::string& keys);
    bool Type(const std::string& text);
    // Gives `id` the focus through the window manager.
    bool Activate(unsigned long id);

    testsupport::Picture Snapshot(const RECT& area);

private:
    void StartWindowManager();
    void Search(unsigned long window, const std::string& name, std::vector<ScreenWindow>& found);

    testsupport::XvfbServer m_server;
    testsupport::TempDir m_home;
    std::unique_ptr<testsupport::ChildProcess> m_wm;
    std::unique_ptr<testsupport::TestScreen> m_screen;
    _XDisplay* m_dpy = nullptr;
    std::string m_error;
};

} // namespace e2e
