// A small square of the screen that changes its colour every few
// milliseconds while it lives, drawn by a thread and connection of its own:
// a recording that takes only what changed then has a new picture at every
// tick, as when something moves on the screen all the time.
#pragma once

#include "tests/support/TestScreen.h"

#include <atomic>
#include <string>
#include <thread>

namespace testsupport {

class ScreenTicker {
public:
    // The square of `size` pixels at (x, y), above what is there, also
    // above windows mapped after it.
    ScreenTicker(const std::string& display, int x, int y, int size, int everyMs = 20);
    ~ScreenTicker(); // the square goes
    ScreenTicker(const ScreenTicker&) = delete;
    ScreenTicker& operator=(const ScreenTicker&) = delete;

private:
    void Run(int x, int y, int size, int everyMs);

    TestScreen m_screen;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace testsupport
