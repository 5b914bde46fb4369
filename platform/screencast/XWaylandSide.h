// What a screen cast needs of the X display that the program's windows are
// on (XWayland): where its monitors lie in the logical pixels that X
// windows, and so the areas grabbed, are measured in, and a change on the
// screen that changes no picture. platform/gdi, which knows Xlib, gives it.
#pragma once

#include "platform/screencast/Placement.h"

#include <vector>

namespace platform::screencast {

class XWaylandSide {
public:
    virtual ~XWaylandSide() = default;
    // The X display's monitors showing a picture now; none without a display.
    virtual std::vector<Placement> Outputs() const = 0;
    // Shows (true) or takes back (false) a fully transparent pixel on each
    // monitor: a compositor that sends pictures only of what changed
    // (wlroots) sends one then.
    virtual void Nudge(bool on) = 0;
};

} // namespace platform::screencast
