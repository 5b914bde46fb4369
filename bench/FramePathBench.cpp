// The frame path of a recording, measured: grab 1920 x 1080 from a private
// Xvfb and convert it to 24-bit bottom-up rows, against a memcpy of the
// frame's bytes in the same run. Prints medians and their ratio.
#include "platform/gdi/Gdi.h"
#include "tests/support/XvfbServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Times four steps over the same number of rounds: the grab alone, the conversion alone, both
// together, and a plain memcpy of as many bytes as a yardstick. The display has to be up and
// selected before the first grab, and one untimed grab goes first. Each grab hands its caller a
// bitmap to delete, and both grab and conversion open and close their own screen DC, so that cost
// is part of their times.
constexpr int kWidth = 1920, kHeight = 1080, kRounds = 200;

// Runs the step kRounds times and sorts the durations, so a few slow rounds hardly move the
// result.
template <class F> double MedianMs(F&& step) {
    std::vector<double> times;
    for (int i = 0; i < kRounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        step();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    // With 200 rounds this is index 100, the upper of the two middle values.
    return times[times.size() / 2];
}

HBITMAP Grab() {
    HDC screen = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, kWidth, kHeight);
    HGDIOBJ old = SelectObject(mem, bitmap);
    BitBlt(mem, 0, 0, kWidth, kHeight, screen, 0, 0, SRCCOPY);
    // The bitmap is taken out of the DC before it is returned, since GetDIBits needs one that is
    // not selected.
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteDC(screen);
    return bitmap;
}

void Convert(HBITMAP bitmap, BITMAPINFO& info, unsigned char* frame) {
    HDC screen = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    GetDIBits(screen, bitmap, 0, kHeight, frame, &info, DIB_RGB_COLORS);
    DeleteDC(screen);
}

} // namespace

int main() {
    testsupport::XvfbServer server({kWidth, kHeight, 24, true});
    if (!server.Running()) {
        std::fprintf(stderr, "%s\n", server.Error().c_str());
        return 1;
    }
    testsupport::UseDisplay display(server.Name());

    BITMAPINFO info{};
    // The positive height asks for bottom-up rows.
    info.bmiHeader = BITMAPINFOHEADER{40, kWidth, kHeight, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    // A row is 1920 * 3 = 5760 bytes, already a multiple of 4, so DIB rows need no padding and the
    // frame is 6220800 bytes.
    const std::size_t frameBytes = std::size_t(kWidth) * 3 * kHeight;
    std::vector<unsigned char> frame(frameBytes), source(frameBytes, 1), copy(frameBytes);

    DeleteObject(Grab()); // connection and segment set up once, as in a recording
    const double grabMs = MedianMs([] { DeleteObject(Grab()); });
    // One bitmap serves all conversion rounds, which keeps the grab out of their time.
    HBITMAP still = Grab();
    const double convertMs = MedianMs([&] { Convert(still, info, frame.data()); });
    DeleteObject(still);
    // Measured as a whole, because the sum of two medians need not be the median of the sums.
    const double frameMs = MedianMs([&] {
        HBITMAP bitmap = Grab();
        Convert(bitmap, info, frame.data());
        DeleteObject(bitmap);
    });
    const double memcpyMs = MedianMs([&] {
        std::memcpy(copy.data(), source.data(), frameBytes);
        source[0] = copy[frameBytes - 1]; // keeps the copy from being optimised away
    });

    std::printf("frame path, %d x %d, median of %d rounds (shared memory: %s)\n", kWidth, kHeight,
                kRounds, platform::gdi::UsesSharedMemory() ? "yes" : "no");
    std::printf("  grab                 %7.3f ms\n", grabMs);
    std::printf("  convert to 24 bits   %7.3f ms\n", convertMs);
    std::printf("  grab + convert       %7.3f ms\n", frameMs);
    std::printf("  memcpy of %zu bytes %7.3f ms\n", frameBytes, memcpyMs);
    std::printf("  ratio frame / memcpy %7.2f\n", frameMs / memcpyMs);
    return 0;
}
