// The picture a recording holds between ticks: the area as last grabbed,
// with the pointer drawn in, brought up to date at each tick with only what
// changed on the screen since, and left alone when nothing did. A change
// of more than half the area's rows, or in many places, is grabbed whole.
#pragma once

#include "capture/CaptureWnd.h"
#include "platform/gdi/ScreenChanges.h"

#include <memory>
#include <vector>

class CHeldFrame {
public:
    CHeldFrame() = default;
    ~CHeldFrame();
    CHeldFrame(const CHeldFrame&) = delete;
    CHeldFrame& operator=(const CHeldFrame&) = delete;

    enum class Update {
        Unchanged, // nothing changed in the area: the picture is as it was
        Changed,   // the picture shows the area now
        Failed,    // the grab failed, and the grabber said why
    };
    // Brings the picture of `area` (screen pixels, right and bottom
    // exclusive) up to date through `grabber`, the border strip whose grabs
    // take the frames: all of it the first time, then what changed.
    Update Refresh(CCaptureWnd& grabber, const RECT& area);
    // Lets go of the picture and stops watching the screen: the next
    // Refresh grabs all of the area anew.
    void Release();

    // The picture of the part of the area on the display, in the display's
    // format; null before the first Refresh.
    HBITMAP Bitmap() const { return m_bitmap; }
    // The rows of the picture the last Refresh changed, top-down: [first, end).
    int FirstRow() const { return m_firstRow; }
    int EndRow() const { return m_endRow; }

private:
    std::vector<RECT> PartsToGrab(const platform::ScreenChange& change,
                                  const PointerSample& pointer, bool& drawPointer) const;
    void NoteRows(const std::vector<RECT>& parts);

    HBITMAP m_bitmap = nullptr;
    RECT m_area{0, 0, 0, 0};
    std::unique_ptr<platform::gdi::ScreenChanges> m_changes;
    PointerSample m_pointer; // as drawn into the picture
    int m_firstRow = 0;
    int m_endRow = 0;
};
