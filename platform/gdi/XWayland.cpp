// Whether the X display is XWayland, where the screen cannot be captured.
#include "platform/gdi/Gdi.h"
#include "platform/gdi/XDisplay.h"

#include <X11/extensions/Xrandr.h>
#include <cstdlib>
#include <cstring>

namespace platform::gdi {
namespace {

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Xwayland 22 has no extension of its own; its outputs are named after it.
bool HasXWaylandOutput(XDisplay& d) {
    int events = 0, errors = 0;
    if (!XRRQueryExtension(d.Dpy(), &events, &errors))
        return false;
    XRRScreenResources* screen = XRRGetScreenResourcesCurrent(d.Dpy(), d.Root());
    if (!screen)
        return false;
    bool found = false;
    for (int i = 0; i < screen->noutput && !found; ++i) {
        if (XRROutputInfo* output = XRRGetOutputInfo(d.Dpy(), screen, screen->outputs[i])) {
            found = std::strncmp(output->name, "XWAYLAND", 8) == 0;
            XRRFreeOutputInfo(output);
        }
    }
    XRRFreeScreenResources(screen);
    return found;
}

} // namespace

std::string CaptureUnavailableReason() {
    const char* capture = std::getenv("VISTREL_CAPTURE");
    if (capture && std::strcmp(capture, "x11") == 0)
        return {};
    const char* session = std::getenv("XDG_SESSION_TYPE");
    XDisplay* d = XDisplay::Get();
    const bool xwayland = Set("WAYLAND_DISPLAY") ||
                          (session && std::strcmp(session, "wayland") == 0) ||
                          (d && HasXWaylandOutput(*d));
    if (!xwayland)
        return {};
    return "This desktop is a Wayland session, and its X display is XWayland, which shows "
           "only the X programs and gives black pictures of the screen. Vistrel cannot capture "
           "the screen here yet: log in to an X11 session to record or take pictures (or set "
           "VISTREL_CAPTURE=x11 if this display is a real X server).";
}

} // namespace platform::gdi
