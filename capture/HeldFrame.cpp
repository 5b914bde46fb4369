// The picture a recording holds between ticks.
#include "capture/HeldFrame.h"

#include <algorithm>
#include <utility>

namespace {

// Rows this close are grabbed as one band: one request saved is worth more
// than the rows between.
constexpr LONG kBandGap = 16;
// More bands than this are grabbed whole, in one request.
constexpr std::size_t kMostBands = 8;

using Rows = std::pair<LONG, LONG>; // [top, bottom) of the screen

// Sorted, with those that overlap or lie close merged.
std::vector<Rows> Merged(std::vector<Rows> rows) {
    std::sort(rows.begin(), rows.end());
    std::vector<Rows> merged;
    for (const Rows& r : rows) {
        if (!merged.empty() && r.first <= merged.back().second + kBandGap)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    return merged;
}

bool Meet(const Rows& a, LONG top, LONG bottom) {
    return a.first < bottom && top < a.second;
}

} // namespace

CHeldFrame::~CHeldFrame() {
    Release();
}

void CHeldFrame::Release() {
    if (m_bitmap)
        DeleteObject(m_bitmap);
    m_bitmap = nullptr;
    m_changes.reset();
    m_pointer = PointerSample{};
    m_firstRow = m_endRow = 0;
}

CHeldFrame::Update CHeldFrame::Refresh(CCaptureWnd& grabber, const RECT& area) {
    if (m_bitmap && !EqualRect(&area, &m_area))
        Release();
    if (!m_changes)
        m_changes = std::make_unique<platform::gdi::ScreenChanges>();
    // Taken before the grab: what is drawn while it runs is in the next.
    const platform::ScreenChange change = m_changes->Take(area);
    const PointerSample pointer = grabber.SamplePointer();
    if (m_bitmap && change.Nothing() && pointer.Same(m_pointer))
        return Update::Unchanged;
    bool drawPointer = true;
    const std::vector<RECT> parts =
        m_bitmap ? PartsToGrab(change, pointer, drawPointer) : std::vector<RECT>{area};
    HBITMAP grabbed =
        grabber.GrabScreenParts(m_bitmap, area, parts, drawPointer ? pointer : PointerSample{});
    if (!grabbed) {
        Release();
        return Update::Failed;
    }
    m_bitmap = grabbed;
    m_area = area;
    m_pointer = pointer;
    std::vector<RECT> drawn = parts;
    if (drawPointer && pointer.hCursor)
        drawn.push_back(pointer.rc);
    NoteRows(drawn);
    return Update::Changed;
}

// Whole rows of the area, which the display's shared memory takes straight
// into the picture; all of it when the change is large.
std::vector<RECT> CHeldFrame::PartsToGrab(const platform::ScreenChange& change,
                                          const PointerSample& pointer, bool& drawPointer) const {
    const std::vector<RECT> whole{m_area};
    drawPointer = true;
    if (change.all)
        return whole;
    std::vector<Rows> rows;
    for (const RECT& part : change.parts)
        rows.emplace_back(part.top, part.bottom);
    rows = Merged(std::move(rows));
    // The pointer drawn before goes (the screen's pixels come back where it
    // was) when it moved, changed its shape, or a grab covers it: drawn over
    // itself, its soft edges would darken.
    const LONG wasTop = std::max(m_pointer.rc.top, m_area.top);
    const LONG wasBottom = std::min(m_pointer.rc.bottom, m_area.bottom);
    const bool was = m_pointer.hCursor && wasTop < wasBottom && m_pointer.rc.left < m_area.right &&
                     m_area.left < m_pointer.rc.right;
    const bool covered = was && std::any_of(rows.begin(), rows.end(), [&](const Rows& r) {
                             return Meet(r, wasTop, wasBottom);
                         });
    drawPointer = !pointer.Same(m_pointer) || covered;
    if (drawPointer && was) {
        rows.emplace_back(wasTop, wasBottom);
        rows = Merged(std::move(rows));
    }
    LONG total = 0;
    for (const Rows& r : rows)
        total += r.second - r.first;
    if (rows.size() > kMostBands || 2 * total > m_area.bottom - m_area.top)
        return whole;
    std::vector<RECT> bands;
    for (const Rows& r : rows)
        bands.push_back(RECT{m_area.left, r.first, m_area.right, r.second});
    return bands;
}

// The rows of the picture (which starts at the area's top, or the screen's)
// that `drawn` covers.
void CHeldFrame::NoteRows(const std::vector<RECT>& drawn) {
    BITMAP picture{};
    GetObject(m_bitmap, sizeof picture, &picture);
    const LONG top = std::max<LONG>(m_area.top, 0);
    m_firstRow = picture.bmHeight;
    m_endRow = 0;
    for (const RECT& r : drawn) {
        m_firstRow = std::min<int>(m_firstRow, std::max<LONG>(r.top - top, 0));
        m_endRow = std::max<int>(m_endRow, std::min<LONG>(r.bottom - top, picture.bmHeight));
    }
    if (m_firstRow >= m_endRow)
        m_firstRow = m_endRow = 0;
}
