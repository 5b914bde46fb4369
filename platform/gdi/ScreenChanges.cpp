// What changed in an area of the screen, from the screen source's watch.
#include "platform/gdi/ScreenChanges.h"

#include "platform/gdi/ScreenSources.h"

#include <algorithm>

namespace platform::gdi {

// Holds one watch for its lifetime and cuts what the watch reports to the area asked for; the
// first look, or a watch that cannot tell, counts as everything changed.
ScreenChanges::ScreenChanges() : m_watch(ChosenScreenSource().WatchChanges()) {}

ScreenChanges::~ScreenChanges() = default;

ScreenChange ScreenChanges::Take(const RECT& area) {
    ScreenChange change = m_watch->Take();
    const bool first = m_first;
    m_first = false;
    if (first || change.all)
        return ScreenChange{};
    std::vector<RECT> inside;
    for (const RECT& part : change.parts) {
        const RECT clipped{std::max(part.left, area.left), std::max(part.top, area.top),
                           std::min(part.right, area.right), std::min(part.bottom, area.bottom)};
        // Right and bottom edges are exclusive: in an area ending at 100, a part from 100 to 120
        // becomes empty and is dropped.
        if (clipped.left < clipped.right && clipped.top < clipped.bottom)
            inside.push_back(clipped);
    }
    change.parts.swap(inside);
    return change;
}

} // namespace platform::gdi
