// What the AVI benchmarks share.
#include "BenchSupport.h"

#include <chrono>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

// Paints a moving screen picture and measures time, so that a benchmark can set its own work
// against a spawned program. ScreenFrame yields padded bottom-up rows, and TopDownRows accepts
// just that layout and packs it for a raw file. RunPeer blocks until its child ends and adds up
// user and system time as ProcessCpuSeconds does, so the two figures compare directly.
extern char** environ;

namespace vfwbench {

std::vector<std::uint8_t> ScreenFrame(int width, int height, int index) {
    // DIB rows are padded to four bytes: a width of 33 needs 99 bytes and gets a stride of 100.
    const int stride = (width * 24 + 31) / 32 * 4;
    std::vector<std::uint8_t> dib(std::size_t(stride) * height);
    // At 1920 x 1080 the window starts at (0, 270); frame 60 has wrapped back to x = 0 and stands
    // at y = 510. The remainders need a width of at least 2 and a height of at least 4.
    const int winX = (index * 16) % (width / 2), winY = height / 4 + (index * 4) % (height / 4);
    const int winW = width / 3, winH = height / 3;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = dib.data() + std::size_t(stride) * (height - 1 - y);
        for (int x = 0; x < width; ++x) {
            std::uint8_t b, g, r;
            const bool inWindow = x >= winX && x < winX + winW && y >= winY && y < winY + winH;
            if (inWindow) {
                const bool title = y - winY < 24, text = (x - winX) % 9 < 6 && (y - winY) % 14 < 9;
                b = title ? 200 : text && ((x * 7 + y * 3) % 5 == 0) ? 30 : 245;
                g = title ? 120 : b;
                r = title ? 40 : b;
            } else {
                // Desktop: a gradient with icon-like blocks.
                const bool icon = x < 80 && (y % 100) < 64;
                b = std::uint8_t(icon ? (x * 3 + y) : 90 + y * 60 / height);
                g = std::uint8_t(icon ? (y * 5) : 60 + x * 40 / width);
                r = std::uint8_t(icon ? 200 : 30);
            }
            row[3 * x] = b, row[3 * x + 1] = g, row[3 * x + 2] = r;
        }
    }
    return dib;
}

std::vector<std::uint8_t> TopDownRows(const std::vector<std::uint8_t>& dib, int width, int height) {
    const int stride = (width * 24 + 31) / 32 * 4;
    std::vector<std::uint8_t> rows;
    rows.reserve(std::size_t(width) * 3 * height);
    // The last stored row is the top of the picture. Copying width * 3 bytes leaves the padding
    // behind.
    for (int y = height - 1; y >= 0; --y)
        rows.insert(rows.end(), dib.begin() + std::ptrdiff_t(stride) * y,
                    dib.begin() + std::ptrdiff_t(stride) * y + width * 3);
    return rows;
}

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

PeerRun RunPeer(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    PeerRun run;
    const double start = WallSeconds();
    pid_t pid = 0;
    // When nothing could be started, the defaults go back: exit code -1 and zero times.
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return run;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.wallSeconds = WallSeconds() - start;
    // A child ended by a signal has no exit status and also reports -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return run;
}

std::uint64_t FileBytes(const std::string& path) {
    struct stat st {};
    // A file that cannot be examined counts as 0 bytes, just like an empty one.
    return ::stat(path.c_str(), &st) == 0 ? std::uint64_t(st.st_size) : 0;
}

} // namespace vfwbench
