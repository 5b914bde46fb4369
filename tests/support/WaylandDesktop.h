// A headless Wayland desktop (sway with the screen-cast portal) for a test,
// run by scripts/wayland-desktop as its own ordinary user; stopped when the
// object goes.
#pragma once

#include "tests/support/Pictures.h"

#include <string>

namespace testsupport {

class WaylandDesktop {
public:
    WaylandDesktop();
    ~WaylandDesktop();
    WaylandDesktop(const WaylandDesktop&) = delete;
    WaylandDesktop& operator=(const WaylandDesktop&) = delete;

    // Whether it started; Log() says why not.
    bool Ready() const { return m_ready; }
    std::string Log() const;
    // A folder the desktop's user writes in (its home).
    std::string Home() const { return m_dir + "/home"; }
    // A shell command that ends the portal's backend of this desktop and
    // waits (up to 5 s) until it has gone, and its name on the bus with it.
    std::string EndPortalBackend() const {
        return "p=$(cat " + m_dir + "/backend.pid); kill $p; for i in $(seq 50); do " +
               "kill -0 $p 2>/dev/null || break; sleep 0.1; done";
    }
    // Shell commands that hold the portal's backend (SIGSTOP) and let it go
    // on: while it is held, a request that needs it waits in the portal, as
    // while a person reads the compositor's dialog.
    std::string HoldPortalBackend() const { return "kill -STOP $(cat " + m_dir + "/backend.pid)"; }
    std::string ReleasePortalBackend() const {
        return "kill -CONT $(cat " + m_dir + "/backend.pid)";
    }
    // A shell command (quotes of its own included) run as the desktop's user
    // in its session.
    CommandResult Run(const std::string& command) const;
    // The program under test ($VISTREL_BINARY) as a path the desktop's user
    // can run, wherever the build lies.
    std::string Program() const { return m_program; }
    // Shows `picture` (a file the user can read) as the desktop's background
    // and waits until the screen shows it.
    bool ShowBackground(const std::string& picture) const;

private:
    std::string Script() const;
    std::string m_dir;
    std::string m_startLog;
    std::string m_program;
    bool m_ready = false;
};

} // namespace testsupport
