// The current shell and the framework's message box on top of it.
#include "platform/shell/Shell.h"

#include "platform/shell/ConsoleShell.h"

#include <atomic>
#include <string>

namespace platform {
namespace {

// Holds the installed shell, not owned; null stands for a console shell built on first use.
// AfxMessageBox goes through CurrentShell, so it reaches whichever shell is installed at that
// moment.
std::atomic<Shell*> g_current{nullptr};

Shell& DefaultShell() {
    static ConsoleShell shell;
    return shell;
}

} // namespace

bool Shell::Progress(const std::string& text, int percent) {
    SetStatusText(text + " " + std::to_string(percent) + "%");
    return true;
}

Shell& CurrentShell() {
    Shell* shell = g_current.load(std::memory_order_acquire);
    return shell ? *shell : DefaultShell();
}

Shell* SetCurrentShell(Shell* shell) {
    return g_current.exchange(shell, std::memory_order_acq_rel);
}

} // namespace platform

int AfxMessageBox(LPCTSTR text, UINT type) {
    // A null text becomes an empty one, since a std::string must not be built from null.
    return platform::CurrentShell().MessageBox(text ? text : "", type);
}
