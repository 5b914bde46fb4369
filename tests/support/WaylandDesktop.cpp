// The test's Wayland desktop, through scripts/wayland-desktop.
#include "tests/support/WaylandDesktop.h"
#include "tests/support/ProgramBinary.h"
#include "tests/support/Wait.h"

#include <cstdlib>
#include <unistd.h>

namespace testsupport {

WaylandDesktop::WaylandDesktop() {
    char dir[] = "/tmp/vistrel-wayland-XXXXXX";
    // On failure m_dir stays empty, Ready() stays false and the destructor has nothing to stop.
    if (!mkdtemp(dir))
        return;
    // Set before the start, so that the destructor runs "stop" even after a start that failed
    // halfway.
    m_dir = dir;
    const CommandResult start = RunCommand(Script() + " start " + m_dir);
    m_startLog = start.err;
    m_ready = start.exitCode == 0 && start.out.find("WAYLAND_DISPLAY=") != std::string::npos;
    if (m_ready) {
        const CommandResult reach =
            RunCommand(Script() + " reach " + m_dir + " " + ShellQuoted(ProgramBinary()));
        // Only the first line is the path; without a newline, the whole output is taken.
        m_program = reach.out.substr(0, reach.out.find('\n'));
        m_ready = reach.exitCode == 0 && !m_program.empty();
        m_startLog += reach.err;
    }
}

WaylandDesktop::~WaylandDesktop() {
    if (!m_dir.empty())
        RunCommand(Script() + " stop " + m_dir);
}

std::string WaylandDesktop::Script() const {
    return std::string("bash ") + VISTREL_SOURCE_DIR + "/scripts/wayland-desktop";
}

std::string WaylandDesktop::Log() const {
    // The log files are read anew at each call, so the text grows while the desktop runs.
    return m_startLog + RunCommand("cat " + m_dir + "/*.log").out;
}

CommandResult WaylandDesktop::Run(const std::string& command) const {
    // Quoted as one word, the command passes the outer shell untouched; its pipes and variables
    // are handled by the sh in the desktop's session.
    return RunCommand(Script() + " run " + m_dir + " sh -c " + ShellQuoted(command));
}

bool WaylandDesktop::ShowBackground(const std::string& picture) const {
    // The wait below counts the distinct colours of a screenshot, so a picture of a single colour
    // would run into the time limit and give false.
    if (Run("swaymsg output HEADLESS-1 bg " + picture + " stretch").exitCode != 0)
        return false;
    // swaybg draws it a moment later: until then the screen is one colour.
    return WaitUntil([&] { return Run("grim -t ppm - | convert - -format %k info:").out != "1"; });
}

} // namespace testsupport
