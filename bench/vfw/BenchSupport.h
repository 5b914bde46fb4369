// What the AVI benchmarks share: a screen-like picture with a window moving
// over it, CPU and wall clocks, and running a peer program with its CPU time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vfwbench {

// Frame `index`: a still desktop with a window moving over it; 24-bit DIB
// rows, bottom-up.
std::vector<std::uint8_t> ScreenFrame(int width, int height, int index);
// The same frame top-down, as a raw bgr24 file holds it.
std::vector<std::uint8_t> TopDownRows(const std::vector<std::uint8_t>& dib, int width, int height);

// CPU seconds (user + system) of this process so far.
double ProcessCpuSeconds();
double WallSeconds();

struct PeerRun {
    int exitCode = -1;
    double cpuSeconds = 0;
    double wallSeconds = 0;
};
// Runs `argv` (the program first) and reports its CPU and wall time.
PeerRun RunPeer(const std::vector<std::string>& argv);

std::uint64_t FileBytes(const std::string& path);

} // namespace vfwbench
