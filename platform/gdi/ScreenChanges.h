// What changed on the screen between two looks, so that a recording grabs
// only that, as the run's screen source tells it: the X display's Damage
// extension, or the damage that the portal's screen cast sends with its
// pictures. Where the source cannot tell (a server without Damage, a
// compositor that sends no damage), everything changed at every look.
//
// Belongs to the user-interface thread, like the display services.
#pragma once

#include "platform/ScreenSource.h"

#include <memory>

namespace platform::gdi {

class ScreenChanges {
public:
    // Watches the whole screen from now on.
    ScreenChanges();
    ~ScreenChanges();
    ScreenChanges(const ScreenChanges&) = delete;
    ScreenChanges& operator=(const ScreenChanges&) = delete;

    // What changed in `area` since the last look: all of it at the first.
    ScreenChange Take(const RECT& area);

private:
    std::unique_ptr<ScreenWatch> m_watch;
    bool m_first = true;
};

} // namespace platform::gdi
