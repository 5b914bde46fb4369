// The sources of the screen's pixels, in the order they are preferred.
#include "platform/gdi/ScreenSources.h"

#include "platform/gdi/X11Source.h"
#include "platform/gdi/XDisplay.h"
#include "platform/gdi/XWaylandOutputs.h"
#include "platform/screencast/PortalSource.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform::gdi {
namespace {

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

bool Is(const char* name, const char* value) {
    const char* set = std::getenv(name);
    return set && std::strcmp(set, value) == 0;
}

// Xwayland 22 has no extension of its own; its outputs are named after it.
bool HasXWaylandOutput(const XDisplay& d) {
    const std::vector<XOutput> outputs = d.Outputs();
    return std::any_of(outputs.begin(), outputs.end(),
                       [](const XOutput& o) { return o.name.rfind("XWAYLAND", 0) == 0; });
}

bool WaylandSession() {
    if (Set("WAYLAND_DISPLAY") || Is("XDG_SESSION_TYPE", "wayland"))
        return true;
    const XDisplay* d = XDisplay::Get();
    return d && HasXWaylandOutput(*d);
}

bool AnyDesktop() {
    return true;
}

std::unique_ptr<ScreenSource> MakePortal() {
    return std::make_unique<screencast::PortalSource>(std::make_unique<XWaylandOutputs>());
}

std::unique_ptr<ScreenSource> MakeX11() {
    return std::make_unique<X11Source>();
}

// Each source with its name and whether the desktop calls for it; the last
// one always is.
struct Bootstrap {
    const char* name;
    bool (*calledFor)();
    std::unique_ptr<ScreenSource> (*make)();
};
constexpr Bootstrap kSources[] = {
    {"portal", WaylandSession, MakePortal},
    {"x11", AnyDesktop, MakeX11},
};

std::unique_ptr<ScreenSource> Choose() {
    if (const char* asked = std::getenv("VISTREL_CAPTURE"))
        for (const Bootstrap& b : kSources)
            if (std::strcmp(asked, b.name) == 0)
                return b.make();
    for (const Bootstrap& b : kSources)
        if (b.calledFor())
            return b.make();
    return MakeX11();
}

} // namespace

ScreenSource& ChosenScreenSource() {
    static const std::unique_ptr<ScreenSource> chosen = Choose();
    return *chosen;
}

} // namespace platform::gdi
