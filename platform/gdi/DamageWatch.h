// What changed on the X display's screen, as its Damage extension tells it.
// Where the server has no Damage, everything changed at every look.
#pragma once

#include "platform/ScreenSource.h"

namespace platform::gdi {

class XDisplay;

class DamageWatch final : public ScreenWatch {
public:
    // Watches the whole root window from now on.
    DamageWatch();
    ~DamageWatch() override;
    DamageWatch(const DamageWatch&) = delete;
    DamageWatch& operator=(const DamageWatch&) = delete;

    ScreenChange Take() override;

private:
    void Release();

    XDisplay* m_display = nullptr; // the connection the damage lives on
    unsigned long m_damage = 0;    // the Damage object on the root window, or none
    unsigned long m_region = 0;    // the XFixes region the damage moves into
    unsigned long m_reports = 0;   // the display's Damage reports at the last look
    bool m_first = true;
};

} // namespace platform::gdi
