// What changed on the screen between two looks, so that a recording grabs
// only that: the X display's Damage extension, or the damage that the
// portal's screen cast sends with its pictures. Where neither can tell (a
// server without Damage, a compositor that sends no damage), everything
// changed at every look.
//
// Belongs to the user-interface thread, like the display services.
#pragma once

#include "platform/Records.h"

#include <vector>

namespace platform::gdi {

class XDisplay;

struct ScreenChange {
    // What changed cannot be told: take it all.
    bool all = true;
    // The rectangles of the area that changed, in screen pixels, right and
    // bottom exclusive; none when nothing did.
    std::vector<RECT> parts;

    bool Nothing() const { return !all && parts.empty(); }
};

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
    ScreenChange TakeFromDisplay();
    ScreenChange TakeFromCast();
    void Release();

    XDisplay* m_display = nullptr; // the connection the damage lives on
    unsigned long m_damage = 0;    // the Damage object on the root window, or none
    unsigned long m_region = 0;    // the XFixes region the damage moves into
    unsigned long m_reports = 0;   // the display's Damage reports at the last look
    bool m_first = true;
};

} // namespace platform::gdi
