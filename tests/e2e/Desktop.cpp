// The private desktop.
#include "tests/e2e/Desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace e2e {
namespace {

// Windows come and go while they are looked at; such errors mean "gone".
int IgnoreErrors(Display*, XErrorEvent*) {
    // Xlib ignores this value; what matters is returning, since its default handler ends the
    // process.
    return 0;
}

} // namespace

// Stops at the first failure with m_error set and the later members still null, so callers check
// Ok() before they use Screen() or search for windows.
Desktop::Desktop() : m_server(testsupport::XvfbOptions{kWidth, kHeight, 24, true}) {
    if (!m_server.Running()) {
        m_error = m_server.Error();
        return;
    }
    // The handler holds for the whole process, not for one connection.
    XSetErrorHandler(IgnoreErrors);
    m_dpy = XOpenDisplay(m_server.Name().c_str());
    if (!m_dpy) {
        m_error = "cannot open " + m_server.Name();
        return;
    }
    m_screen = std::make_unique<testsupport::TestScreen>(m_server.Name());
    StartWindowManager();
}

// The clients go before the server: m_server is declared first, so it is destroyed last, after
// this body has closed the connection.
Desktop::~Desktop() {
    m_screen.reset();
    m_wm.reset();
    if (m_dpy)
        XCloseDisplay(m_dpy);
}

void Desktop::StartWindowManager() {
    // Its own empty home, so that only the system's default configuration counts.
    m_wm = std::make_unique<testsupport::ChildProcess>(
        std::vector<std::string>{"openbox", "--sm-disable"},
        std::map<std::string, std::string>{{"DISPLAY", m_server.Name()},
                                           {"HOME", m_home.Path()},
                                           {"XDG_CONFIG_HOME", m_home.File(".config")}});
    // A window manager owns the selection WM_S0 of the screen once it runs.
    const Atom selection = XInternAtom(m_dpy, "WM_S0", False);
    // Waiting here means that no window is opened before there is a manager to frame, iconify or
    // activate it.
    if (!WaitUntil([&] { return XGetSelectionOwner(m_dpy, selection) != 0; }))
        m_error = "openbox did not take over the screen: " + m_wm->Err();
}

// Walks the tree depth first, because a framed window is a child of its frame and not of the root.
// A window that vanished meanwhile adds nothing.
void Desktop::Search(unsigned long window, const std::string& name,
                     std::vector<ScreenWindow>& found) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(m_dpy, window, &root, &parent, &children, &count))
        return;
    for (unsigned i = 0; i < count; ++i) {
        char* title = nullptr;
        XWindowAttributes wa{};
        // A window without a name leaves title null and never matches, while one with an empty
        // name matches "". IsViewable also requires that all its ancestors are mapped.
        if (XFetchName(m_dpy, children[i], &title) && title && name == title &&
            XGetWindowAttributes(m_dpy, children[i], &wa) && wa.map_state == IsViewable) {
            int x = 0, y = 0;
            Window child = 0;
            // The attributes give a position relative to the parent, perhaps a frame, so the
            // window's own origin is translated to the root: at (5, 20) in a frame at (100, 50) it
            // is (105, 70).
            XTranslateCoordinates(m_dpy, children[i], root, 0, 0, &x, &y, &child);
            found.push_back(ScreenWindow{children[i], RECT{x, y, x + wa.width, y + wa.height}});
        }
        // Freed outside the match, since a title that differs was allocated too.
        if (title)
            XFree(title);
        Search(children[i], name, found);
    }
    if (children)
        XFree(children);
}

std::vector<ScreenWindow> Desktop::Viewable(const std::string& name) {
    std::vector<ScreenWindow> found;
    Search(DefaultRootWindow(m_dpy), name, found);
    return found;
}

// When several windows share the name, the first in search order is taken; empty after the
// timeout.
std::optional<ScreenWindow> Desktop::WaitForWindow(const std::string& name, int ms) {
    std::optional<ScreenWindow> window;
    WaitUntil(
        [&] {
            const auto found = Viewable(name);
            if (!found.empty())
                window = found.front();
            return window.has_value();
        },
        ms);
    return window;
}

// Also true at once when no such window ever appeared, so wait for the window first.
bool Desktop::WaitUntilGone(const std::string& name, int ms) {
    return WaitUntil([&] { return Viewable(name).empty(); }, ms);
}

bool Desktop::Iconic(unsigned long id) {
    const Atom wmState = XInternAtom(m_dpy, "WM_STATE", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const bool read = XGetWindowProperty(m_dpy, id, wmState, 0, 2, False, wmState, &type, &format,
                                         &items, &after, &data) == Success;
    // Xlib hands over format 32 items as longs, even where a long has 64 bits; the first one is
    // the state. A missing property or a vanished window gives false.
    const bool iconic = read && data && format == 32 && items >= 1 &&
                        reinterpret_cast<long*>(data)[0] == IconicState;
    if (data)
        XFree(data);
    return iconic;
}

// The arguments go into a shell command as they are, so callers quote what the shell would
// interpret. DISPLAY directs the input to the private server.
bool Desktop::Xdo(const std::string& arguments) {
    return testsupport::RunCommand("DISPLAY=" + Name() + " xdotool " + arguments).exitCode == 0;
}

namespace {
std::string At(POINT p) {
    return std::to_string(p.x) + " " + std::to_string(p.y);
}
} // namespace

bool Desktop::MoveTo(POINT p) {
    return Xdo("mousemove " + At(p));
}

bool Desktop::Click(POINT p) {
    return Xdo("mousemove " + At(p) + " click 1");
}

// One xdotool run holds the button throughout. The stop halfway gives the target a motion with the
// button down before the end point: from (60, 80) to (180, 180) it is (120, 130).
bool Desktop::Drag(POINT from, POINT to) {
    const POINT middle{(from.x + to.x) / 2, (from.y + to.y) / 2};
    return Xdo("mousemove " + At(from) + " mousedown 1 mousemove " + At(middle) + " mousemove " +
               At(to) + " mouseup 1");
}

bool Desktop::Keys(const std::string& keys) {
    return Xdo("key " + keys);
}

// The text stands in single quotes, so it must not contain one itself.
bool Desktop::Type(const std::string& text) {
    return Xdo("type '" + text + "'");
}

// With --sync xdotool returns only once the window is active, so keys sent next arrive there.
bool Desktop::Activate(unsigned long id) {
    return Xdo("windowactivate --sync " + std::to_string(id));
}

// Right and bottom are exclusive: a RECT from x to x + 1 is a column one pixel wide.
testsupport::Picture Desktop::Snapshot(const RECT& area) {
    return m_screen->Snapshot(area.left, area.top, area.right - area.left, area.bottom - area.top);
}

} // namespace e2e
