// Start-up and idle cost of the program's window, against peers measured in
// the same run on the same private Xvfb with the openbox window manager:
// a bare wxWidgets frame (the toolkit's floor), the same with a 67 ms timer
// that does nothing, and xlogo (an X program without a toolkit of note).
//
//   startup_bench VISTREL BARE_FRAME [--runs N] [--seconds S]
//
// Start-up: from fork to the main window being mapped (viewable), median of
// N runs, programs alternating. Idle: CPU time (utime + stime from
// /proc/PID/stat, and the scheduler's nanoseconds from /proc/PID/schedstat)
// over S seconds of an open window that nobody touches, per second and per
// 67 ms timer tick.
#include "tests/support/ChildProcess.h"
#include "tests/support/Pictures.h"
#include "tests/support/XvfbServer.h"

#include <X11/Xlib.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

// A program of the benchmark, ended when the object goes.
using Launched = testsupport::ChildProcess;

constexpr int kTickMs = 67;

struct Program {
    std::string label;
    std::vector<std::string> args;
    std::string title; // of the window that counts as the main one
};

int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;
}

bool ViewableNamed(Display* dpy, Window window, const std::string& title) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, window, &root, &parent, &children, &count))
        return false;
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes wa{};
        found = XFetchName(dpy, children[i], &name) && name && title == name &&
                XGetWindowAttributes(dpy, children[i], &wa) && wa.map_state == IsViewable;
        if (name)
            XFree(name);
        found = found || ViewableNamed(dpy, children[i], title);
    }
    if (children)
        XFree(children);
    return found;
}

// The window manager maps a frame on the root for each window it shows:
// every map there is a moment to look for the window.
bool WaitForWindow(Display* dpy, const std::string& title, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
        }
        if (ViewableNamed(dpy, DefaultRootWindow(dpy), title))
            return true;
        pollfd p{ConnectionNumber(dpy), POLLIN, 0};
        poll(&p, 1, 50);
    }
    return false;
}

class Desktop {
public:
    Desktop() : m_server({1280, 1024, 24, true}) {
        if (!m_server.Running())
            return;
        XSetErrorHandler(IgnoreErrors);
        m_dpy = XOpenDisplay(m_server.Name().c_str());
        m_wm = std::make_unique<Launched>(
            std::vector<std::string>{"openbox", "--sm-disable"},
            std::map<std::string, std::string>{{"DISPLAY", m_server.Name()},
                                               {"HOME", m_home.Path()},
                                               {"XDG_CONFIG_HOME", m_home.File(".config")}});
        const Atom wm = XInternAtom(m_dpy, "WM_S0", False);
        for (int i = 0; i < 500 && XGetSelectionOwner(m_dpy, wm) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        XSelectInput(m_dpy, DefaultRootWindow(m_dpy), SubstructureNotifyMask);
    }
    ~Desktop() {
        m_wm.reset();
        if (m_dpy)
            XCloseDisplay(m_dpy);
    }
    bool Ok() const { return m_dpy != nullptr; }
    Display* Dpy() const { return m_dpy; }

    std::unique_ptr<Launched> Launch(const Program& p, const testsupport::TempDir& home) {
        return std::make_unique<Launched>(
            p.args, std::map<std::string, std::string>{{"DISPLAY", m_server.Name()},
                                                       {"HOME", home.Path()},
                                                       {"XDG_CONFIG_HOME", home.File(".config")},
                                                       {"GSETTINGS_BACKEND", "memory"},
                                                       {"NO_AT_BRIDGE", "1"}});
    }

private:
    testsupport::XvfbServer m_server;
    testsupport::TempDir m_home;
    std::unique_ptr<Launched> m_wm;
    Display* m_dpy = nullptr;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Milliseconds from fork to the mapped window; negative when it never came.
double StartupMs(Desktop& d, const Program& p) {
    testsupport::TempDir home;
    const auto start = Clock::now();
    auto process = d.Launch(p, home);
    if (!WaitForWindow(d.Dpy(), p.title, 20000))
        return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Cpu {
    double statMs = 0;  // utime + stime
    double schedMs = 0; // time on a processor
};

Cpu CpuOf(pid_t pid) {
    Cpu c;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), {});
    const std::size_t close = all.rfind(')');
    if (close != std::string::npos) {
        // Fields after the command's name, from the state (field 3) on.
        std::vector<std::string> fields;
        std::string f;
        for (char ch : all.substr(close + 2)) {
            if (ch == ' ') {
                fields.push_back(f);
                f.clear();
            } else {
                f += ch;
            }
        }
        if (fields.size() > 12)
            c.statMs = (std::stod(fields[11]) + std::stod(fields[12])) * 1000.0 /
                       double(sysconf(_SC_CLK_TCK));
    }
    std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
    double ns = 0;
    if (sched >> ns)
        c.schedMs = ns / 1e6;
    return c;
}

struct Idle {
    Cpu perSecond;
};

// CPU of the open window over `seconds`, after it had a second to settle.
bool IdleCpu(Desktop& d, const Program& p, int seconds, Idle& idle) {
    testsupport::TempDir home;
    auto process = d.Launch(p, home);
    if (!WaitForWindow(d.Dpy(), p.title, 20000))
        return false;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const pid_t pid = process->Pid();
    const Cpu before = CpuOf(pid);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const Cpu after = CpuOf(pid);
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    idle.perSecond.statMs = (after.statMs - before.statMs) / s;
    idle.perSecond.schedMs = (after.schedMs - before.schedMs) / s;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s VISTREL BARE_FRAME [--runs N] [--seconds S]\n", argv[0]);
        return 2;
    }
    int runs = 10, seconds = 20;
    for (int i = 3; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--runs")
            runs = std::atoi(argv[i + 1]);
        else if (std::string(argv[i]) == "--seconds")
            seconds = std::atoi(argv[i + 1]);
    }
    const std::vector<Program> programs = {
        {"vistrel", {argv[1]}, " - Quillon Utility"},
        {"bare wx frame", {argv[2]}, "bare wx frame"},
        {"xlogo", {"xlogo"}, "xlogo"},
    };
    const Program timerPeer{"bare wx frame + 67 ms timer", {argv[2], "--timer"}, "bare wx frame"};

    Desktop desktop;
    if (!desktop.Ok()) {
        std::fprintf(stderr, "no private X server with a window manager\n");
        return 1;
    }

    std::vector<std::vector<double>> startup(programs.size());
    for (int r = 0; r < runs; ++r)
        for (std::size_t i = 0; i < programs.size(); ++i)
            startup[i].push_back(StartupMs(desktop, programs[i]));
    std::printf("start to mapped main window, median of %d runs (openbox, Xvfb 1280x1024x24):\n",
                runs);
    const double ours = Median(startup[0]);
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const double m = Median(startup[i]);
        std::printf("  %-30s %8.1f ms   vistrel / this = %.2f\n", programs[i].label.c_str(), m,
                    m > 0 ? ours / m : 0.0);
    }

    std::printf("idle CPU of the open window over %d s (utime+stime | scheduler):\n", seconds);
    const double ticks = 1000.0 / kTickMs;
    double oursIdle = 0;
    for (const Program& p : {programs[0], timerPeer, programs[1], programs[2]}) {
        Idle idle;
        if (!IdleCpu(desktop, p, seconds, idle)) {
            std::printf("  %-30s did not show its window\n", p.label.c_str());
            continue;
        }
        if (p.label == "vistrel")
            oursIdle = idle.perSecond.schedMs;
        std::printf("  %-30s %6.2f | %6.2f ms CPU per s   %6.3f ms per 67 ms tick", p.label.c_str(),
                    idle.perSecond.statMs, idle.perSecond.schedMs, idle.perSecond.schedMs / ticks);
        if (idle.perSecond.schedMs > 0)
            std::printf("   vistrel / this = %.2f", oursIdle / idle.perSecond.schedMs);
        std::printf("\n");
    }
    return 0;
}
