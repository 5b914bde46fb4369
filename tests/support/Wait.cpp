// Waiting in tests.
#include "tests/support/Wait.h"

#include <chrono>
#include <thread>

namespace testsupport {

// Asks the condition before looking at the clock, so one that already holds succeeds even with a
// wait of zero, and a slow check can overrun the deadline.
bool WaitUntil(const std::function<bool()>& ready, int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace testsupport
