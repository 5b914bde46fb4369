// A square of the screen that changes all the time.
#include "tests/support/ScreenTicker.h"

#include <chrono>

namespace testsupport {

ScreenTicker::ScreenTicker(const std::string& display, int x, int y, int size, int everyMs)
    : m_screen(display) {
    if (!m_screen.Ok())
        return;
    m_thread = std::thread([this, x, y, size, everyMs] { Run(x, y, size, everyMs); });
}

ScreenTicker::~ScreenTicker() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void ScreenTicker::Run(int x, int y, int size, int everyMs) {
    for (std::uint32_t n = 1; !m_stop; ++n) {
        // A new square each time, above windows that came since; grey
        // levels that never repeat two in a row.
        m_screen.Clear();
        m_screen.Fill(x, y, size, size, (n % 200 + 30) * 0x010101u);
        std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
    }
}

} // namespace testsupport
