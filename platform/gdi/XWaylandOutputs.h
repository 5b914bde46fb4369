// The X display as a screen cast sees it: XWayland's outputs, and a pixel
// that changes nothing shown to make the compositor send a picture.
#pragma once

#include "platform/screencast/XWaylandSide.h"

#include <vector>

namespace platform::gdi {

class XDisplay;

class XWaylandOutputs final : public screencast::XWaylandSide {
public:
    XWaylandOutputs() = default;
    ~XWaylandOutputs() override;
    XWaylandOutputs(const XWaylandOutputs&) = delete;
    XWaylandOutputs& operator=(const XWaylandOutputs&) = delete;

    std::vector<screencast::Placement> Outputs() const override;
    void Nudge(bool on) override;

private:
    void TakeBack();

    XDisplay* m_display = nullptr;      // the connection the nudge is shown on
    std::vector<unsigned long> m_shown; // its windows, one a monitor
    unsigned long m_colours = 0;        // their colour map (32-bit visual)
};

} // namespace platform::gdi
