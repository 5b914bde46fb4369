// What changed on the X display: its Damage reports and regions.
#include "platform/gdi/DamageWatch.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/XDisplay.h"

#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

namespace platform::gdi {

DamageWatch::DamageWatch() {
    XDisplay* d = XDisplay::Get();
    if (!d || !d->HasDamage() || DisplayLost())
        return;
    // One report when the damage stops being empty, none for each drawing:
    // the damage itself is read at each look.
    m_damage = XDamageCreate(d->Dpy(), d->Root(), XDamageReportNonEmpty);
    m_region = XFixesCreateRegion(d->Dpy(), nullptr, 0);
    m_display = d;
}

DamageWatch::~DamageWatch() {
    Release();
}

void DamageWatch::Release() {
    // A connection closed since has taken the objects with it.
    if (m_display && m_display == XDisplay::Get() && !DisplayLost()) {
        XDamageDestroy(m_display->Dpy(), m_damage);
        XFixesDestroyRegion(m_display->Dpy(), m_region);
    }
    m_display = nullptr;
    m_damage = m_region = 0;
}

ScreenChange DamageWatch::Take() {
    const bool first = m_first;
    m_first = false;
    if (m_display && m_display != XDisplay::Get())
        Release();
    if (!m_display || DisplayLost())
        return ScreenChange{};
    // The damage reports only when it stops being empty: with no report
    // since the last look, it still is, and the server need not be asked.
    const unsigned long reports = m_display->DamageReports();
    if (!first && reports == m_reports)
        return ScreenChange{false, {}};
    m_reports = reports;
    Display* dpy = m_display->Dpy();
    // Moves the damage into the region and empties it: what is drawn from
    // here on is in the next look, and reported anew.
    XDamageSubtract(dpy, m_damage, None, m_region);
    int count = 0;
    XRectangle* rects = XFixesFetchRegion(dpy, m_region, &count);
    ScreenChange change;
    change.all = rects == nullptr && count != 0;
    for (int i = 0; rects && i < count; ++i) {
        const XRectangle& r = rects[i];
        change.parts.push_back(RECT{r.x, r.y, r.x + r.width, r.y + r.height});
    }
    if (rects)
        XFree(rects);
    return change;
}

} // namespace platform::gdi
