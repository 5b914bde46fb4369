// Where pictures of a screen cast lie.
#pragma once

namespace platform::screencast {

// A rectangle of the desktop (or of a frame), left, top and size.
struct Placement {
    int x = 0, y = 0, width = 0, height = 0;
};

} // namespace platform::screencast
