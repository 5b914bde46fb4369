// The program's main window.
#include "platform/window/MainWindow.h"

#include <atomic>

namespace {
std::atomic<CMainWindow*> g_mainWindow{nullptr};
}

// The acquire load pairs with the exchange in AfxSetMainWnd, so a thread that sees the window sees
// its prior setup too.
CMainWindow* AfxGetMainWnd() {
    return g_mainWindow.load(std::memory_order_acquire);
}

CMainWindow* AfxSetMainWnd(CMainWindow* window) {
    return g_mainWindow.exchange(window, std::memory_order_acq_rel);
}
