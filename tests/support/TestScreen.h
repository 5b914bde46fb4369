// Known content on a test's X server: windows of known colours, a pointer
// shape whose hot spot can be found in a picture, and pointer moves.
// Uses a connection of its own, like any other program on the display.
#pragma once

#include "platform/Records.h"
#include "tests/support/Pictures.h"

#include <cstdint>
#include <string>
#include <vector>

// Xlib's macros clash with GoogleTest's names, so its types stay out of here.
struct _XDisplay;

namespace testsupport {

class TestScreen {
public:
    explicit TestScreen(const std::string& display);
    ~TestScreen();
    TestScreen(const TestScreen&) = delete;
    TestScreen& operator=(const TestScreen&) = delete;

    bool Ok() const { return m_dpy != nullptr; }
    int Width() const;
    int Height() const;

    // A borderless window filled with `rgb` (0xRRGGBB), above what is there.
    void Fill(int x, int y, int width, int height, std::uint32_t rgb);
    // Fills the window the last Fill made with `rgb` instead, at once.
    void Refill(std::uint32_t rgb);
    // Removes every window made by Fill.
    void Clear();
    // A `size` x `size` pointer shape: `hotRgb` on its hot spot, `rgb` elsewhere.
    void SetPointer(int size, int hotX, int hotY, std::uint32_t rgb, std::uint32_t hotRgb);
    void MovePointer(int x, int y);
    // The screen's pixel at (x, y) as 0xRRGGBB, read by this connection.
    std::uint32_t PixelAt(int x, int y);
    // The outer rectangles of the mapped top-level windows with this title.
    std::vector<RECT> WindowsNamed(const std::string& title);
    // The screen's pixels in a rectangle, read by this connection.
    Picture Snapshot(int x, int y, int width, int height);

private:
    unsigned long PixelFor(std::uint32_t rgb);

    _XDisplay* m_dpy = nullptr;
    std::vector<unsigned long> m_windows;
    unsigned long m_cursor = 0;
};

} // namespace testsupport
