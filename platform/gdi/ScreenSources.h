// The run's source of the screen's pixels, chosen once from an ordered list
// at the first call (the program's start), then kept: a way of capturing
// that changed during a run would mix two kinds of picture in one movie.
#pragma once

#include "platform/ScreenSource.h"

namespace platform::gdi {

// The one that VISTREL_CAPTURE names ("portal", "x11"), else the first that
// the desktop calls for: the portal's screen cast in a Wayland session
// (WAYLAND_DISPLAY, XDG_SESSION_TYPE=wayland, or an X display whose outputs
// are XWayland's, whose grabs of the root window fail or come out black),
// else the X display.
ScreenSource& ChosenScreenSource();

} // namespace platform::gdi
