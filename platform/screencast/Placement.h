// Where pictures of a screen cast lie, and what changed in them.
#pragma once

#include <vector>

namespace platform::screencast {

// A rectangle of the desktop (or of a frame), left, top and size.
struct Placement {
    int x = 0, y = 0, width = 0, height = 0;
};

// What changed: everything (`all`) when that cannot be told, otherwise the
// changed rectangles, none when nothing did.
struct Change {
    bool all = true;
    std::vector<Placement> parts;
};

} // namespace platform::screencast
