// A screen cast's monitor and the pictures copied from it.
#include "platform/screencast/ScreenCast.h"

#include <cmath>

namespace platform::screencast {
namespace {

// Whether `monitor` can be what the portal `said` scaled alike both ways.
bool SameShape(const Placement& said, const Placement& monitor) {
    if (monitor.width <= 0 || monitor.height <= 0)
        return false;
    const double across = double(said.width) / monitor.width;
    const double down = double(said.height) / monitor.height;
    return std::abs(across - down) < 0.01 * across;
}

} // namespace

// A portal may give a scaled monitor's size in its own pixels, and
// wlroots' puts every monitor at the origin: the monitor is the X
// display's output of its shape at the place said, else the only one of
// its shape.
void ScreenCast::Place(const std::vector<Placement>& outputs) {
    const PortalStream& said = m_portal.Stream();
    m_monitor = {said.x, said.y, said.width, said.height};
    if (said.width <= 0 || said.height <= 0) // not said: as it comes
        m_monitor = {said.x, said.y, m_stream.Width(), m_stream.Height()};
    std::vector<Placement> alike;
    for (const Placement& output : outputs) {
        if (!SameShape(m_monitor, output))
            continue;
        if (output.x == m_monitor.x && output.y == m_monitor.y) {
            m_monitor = output;
            return;
        }
        alike.push_back(output);
    }
    if (alike.size() == 1)
        m_monitor = alike.front();
}

bool ScreenCast::Copy(std::uint8_t* dest, std::size_t destStride, int width, int height, int sx,
                      int sy) const {
    const Placement& m = m_monitor;
    return m_stream.Copy(dest, destStride, width, height, sx - m.x, sy - m.y, m.width, m.height);
}

ScreenChange ScreenCast::TakeChange() {
    const Placement& m = m_monitor;
    ScreenChange change = m_stream.TakeChange(m.width, m.height);
    for (RECT& part : change.parts) {
        part.left += m.x, part.right += m.x;
        part.top += m.y, part.bottom += m.y;
    }
    return change;
}

std::string ScreenCast::Ended() const {
    return m_stream.Ended() ? m_stream.Error() : std::string();
}

} // namespace platform::screencast
