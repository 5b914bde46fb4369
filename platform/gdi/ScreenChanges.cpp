// What changed on the screen: X Damage, or the screen cast's damage.
#include "platform/gdi/ScreenChanges.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/XDisplay.h"
#include "platform/screencast/ScreenCast.h"

#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <algorithm>

namespace platform::gdi {

ScreenChanges::ScreenChanges() {
    if (CapturesThroughPortal())
        return;
    XDisplay* d = XDisplay::Get();
    if (!d || !d->HasDamage() || DisplayLost())
        return;
    // One report when the damage stops being empty, none for each drawing:
    // the damage itself is read at each look.
    m_damage = XDamageCreate(d->Dpy(), d->Root(), XDamageReportNonEmpty);
    m_region = XFixesCreateRegion(d->Dpy(), nullptr, 0);
    m_display = d;
}

ScreenChanges::~ScreenChanges() {
    Release();
}

void ScreenChanges::Release() {
    // A connection closed since has taken the objects with it.
    if (m_display && m_display == XDisplay::Get() && !DisplayLost()) {
        XDamageDestroy(m_display->Dpy(), m_damage);
        XFixesDestroyRegion(m_display->Dpy(), m_region);
    }
    m_display = nullptr;
    m_damage = m_region = 0;
}

ScreenChange ScreenChanges::Take(const RECT& area) {
    ScreenChange change = CapturesThroughPortal() ? TakeFromCast() : TakeFromDisplay();
    const bool first = m_first;
    m_first = false;
    if (first || change.all)
        return ScreenChange{};
    std::vector<RECT> inside;
    for (const RECT& part : change.parts) {
        const RECT clipped{std::max(part.left, area.left), std::max(part.top, area.top),
                           std::min(part.right, area.right), std::min(part.bottom, area.bottom)};
        if (clipped.left < clipped.right && clipped.top < clipped.bottom)
            inside.push_back(clipped);
    }
    change.parts.swap(inside);
    return change;
}

ScreenChange ScreenChanges::TakeFromDisplay() {
    if (m_display && m_display != XDisplay::Get())
        Release();
    if (!m_display || DisplayLost())
        return ScreenChange{};
    // The damage reports only when it stops being empty: with no report
    // since the last look, it still is, and the server need not be asked.
    const unsigned long reports = m_display->DamageReports();
    if (!m_first && reports == m_reports)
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

ScreenChange ScreenChanges::TakeFromCast() {
    const platform::screencast::Change cast = platform::screencast::TakeChange();
    ScreenChange change;
    change.all = cast.all;
    for (const platform::screencast::Placement& p : cast.parts)
        change.parts.push_back(RECT{p.x, p.y, p.x + p.width, p.y + p.height});
    return change;
}

} // namespace platform::gdi
