// Whether the screen is captured through the desktop portal: a Wayland
// session, whose X display (XWayland) gives black pictures of the screen.
#include "platform/gdi/Gdi.h"
#include "platform/gdi/ScreenCastOpen.h"
#include "platform/gdi/XDisplay.h"
#include "platform/screencast/ScreenCast.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace platform::gdi {
namespace {

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Xwayland 22 has no extension of its own; its outputs are named after it.
bool HasXWaylandOutput(const XDisplay& d) {
    const std::vector<XOutput> outputs = d.Outputs();
    return std::any_of(outputs.begin(), outputs.end(),
                       [](const XOutput& o) { return o.name.rfind("XWAYLAND", 0) == 0; });
}

bool Is(const char* name, const char* value) {
    const char* set = std::getenv(name);
    return set && std::strcmp(set, value) == 0;
}

// The way of capturing that the environment settles: asked for by
// VISTREL_CAPTURE, else the portal in a Wayland session; none when only
// the display can tell.
std::optional<bool> ChosenByEnvironment() {
    if (Is("VISTREL_CAPTURE", "portal"))
        return true;
    if (Is("VISTREL_CAPTURE", "x11"))
        return false;
    if (Set("WAYLAND_DISPLAY") || Is("XDG_SESSION_TYPE", "wayland"))
        return true;
    return std::nullopt;
}

bool g_pointer = false;

std::string CastFailed(const std::string& why) {
    if (why.empty())
        return {};
    return "This desktop is a Wayland session, where Vistrel captures the screen through the "
           "desktop portal's screen cast, and that failed: " +
           why + ". (Set VISTREL_CAPTURE=x11 if this display is a real X server.)";
}

} // namespace

bool CapturesThroughPortal() {
    // The environment is read once, at the first question (the program's
    // start): grabs ask for every frame, and the way of capturing stays
    // the one chosen for the whole run.
    static const std::optional<bool> chosen = ChosenByEnvironment();
    if (chosen)
        return *chosen;
    // Asked of each connection once.
    static XDisplay* asked = nullptr;
    static bool xwayland = false;
    XDisplay* d = XDisplay::Get();
    if (d != asked) {
        asked = d;
        xwayland = d && HasXWaylandOutput(*d);
    }
    return xwayland;
}

void ShowPointerInScreenGrabs(bool pointer) {
    if (pointer != g_pointer && CapturesThroughPortal())
        screencast::Close(); // the next grab asks the compositor anew
    g_pointer = pointer;
}

bool PointerInScreenGrabs() {
    return g_pointer;
}

std::string CaptureUnavailableReason() {
    return CapturesThroughPortal() ? CastFailed(OpenScreenCast()) : std::string();
}

std::string ScreenCastEnded() {
    return CapturesThroughPortal() ? screencast::Ended() : std::string();
}

std::string CaptureUnavailableReasonWithoutAsking() {
    return CapturesThroughPortal() ? CastFailed(screencast::Reachable()) : std::string();
}

} // namespace platform::gdi
