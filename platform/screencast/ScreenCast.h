// Pictures of the screen on a Wayland desktop, where X grabs see nothing:
// the desktop portal's screen cast of a monitor, opened once for the
// process and kept while it runs. Every grab copies from the newest frame
// it sent, so a still screen (which sends nothing) gives its last picture.
// All calls belong to the user-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::screencast {

// Opens the cast if it is not open, or opens it again when the pointer is
// wanted otherwise than it was; waits for its first picture. Empty when it
// is open, else why not ("the screen cast was cancelled", ...).
// A compositor that sends pictures only of changes (wlroots) may send none
// for a still screen: `nudge`, when given, makes an invisible change while
// the picture is awaited (called with true) and takes it back (false).
std::string Open(bool pointer, void (*nudge)(bool on) = nullptr);
// Whether a cast could be asked for (a session bus, a portal that casts
// screens), without asking: empty, or why not.
std::string Reachable();
// Ends the cast; the next Open asks the portal again.
void Close();

// Where the cast monitor lies on the desktop, in the logical pixels that
// grabs are asked in (a scaled monitor sends more): as the portal said,
// unless Place() said otherwise. All 0 while no cast is open.
struct Placement {
    int x = 0, y = 0, width = 0, height = 0;
};
Placement Monitor();
// Corrects where the monitor lies, for portals that say it wrongly.
void Place(const Placement& monitor);

// Copies `width` x `height` pixels from (sx, sy) of the desktop in the
// newest picture into `dest` (32-bit pixels, `destStride` bytes a row),
// clipped to the monitor. False once the cast has ended; Error() says why.
bool Grab(std::uint8_t* dest, std::size_t destStride, int width, int height, int sx, int sy);

// What changed on the monitor since the last call, in the desktop's logical
// pixels: everything (`all`) when that cannot be told (the first call, a
// compositor that sends no damage with its pictures, a picture lost on the
// way), otherwise the changed rectangles, none when no picture came.
struct Change {
    bool all = true;
    std::vector<Placement> parts;
};
Change TakeChange();
std::string Error();
// Why the open cast ended (its backend gone, the monitor unplugged), or
// empty while it runs or when none is open.
std::string Ended();

// The portal's token for the person's choice of monitor: set from the
// profile before the first Open, read after it to be kept.
void SetRestoreToken(const std::string& token);
std::string RestoreToken();

} // namespace platform::screencast
