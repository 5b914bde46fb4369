// CPU time per 1920 x 1080 frame of each compressor, against ffmpeg
// encoding the same raw frames with the same codec and settings into AVI,
// in the same run. Goal: ratio (ours / ffmpeg) at most 1.0.
//
//   vfw_codec_bench [frames] [compressor...]    (default: 60 frames, all)
//   PICTURE=typing: instead of a window moving over the desktop, one
//   character cell of it changes a frame, and ours is told which rows (as
//   a recording of a terminal being typed into tells the compressor).
//
// Each side runs three times in alternation; the least CPU time counts.
#include "BenchSupport.h"

#include "platform/shell/ScriptedShell.h"
#include "platform/vfw/Vfw.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <unistd.h>

using namespace vfwbench;

namespace {

// Encodes one set of painted frames with each compressor and with ffmpeg, and prints the CPU time
// per frame of both. The frames stay in memory for EncodeOurs, while the same pixels go top-down
// into a raw file that every ffmpeg run reads. A baseline run without encoding comes first, so
// that the table can also show a ratio with ffmpeg's reading taken out. The raw file must
// therefore outlive the last codec's rounds.
constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kRounds = 3;

// ffmpeg's arguments for the same encoder with the same settings.
const std::map<std::string, std::vector<std::string>> kPeerSettings = {
    {"dib", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}},
    {"h264rgb",
     {"-c:v", "libx264rgb", "-preset", "ultrafast", "-tune", "zerolatency", "-qp", "0", "-pix_fmt",
      "bgr24"}},
    {"ffvhuff", {"-c:v", "ffvhuff", "-pix_fmt", "rgb24", "-threads", "1"}},
    {"utvideo", {"-c:v", "utvideo", "-pix_fmt", "gbrp", "-threads", "1"}},
    {"ffv1", {"-c:v", "ffv1", "-level", "3", "-threads", "2", "-pix_fmt", "bgr0"}},
    {"zmbv", {"-c:v", "zmbv", "-pix_fmt", "bgr0"}},
    {"mjpeg", {"-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-q:v", "8", "-threads", "1"}},
    {"h264",
     {"-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-crf", "23", "-pix_fmt",
      "yuv420p"}},
    {"mpeg4", {"-c:v", "mpeg4", "-pix_fmt", "yuv420p", "-q:v", "8", "-threads", "1"}},
};

// The defaults describe a run that ended before any encoding.
struct Ours {
    bool ok = false;
    double cpuSeconds = 0;
};

constexpr int kCellWidth = 8, kCellHeight = 16;

// Frame `index` of typing: the desktop with the cells of the characters
// typed so far filled in, a line of 200 a row; and the rows (top-down) that
// differ from the frame before.
std::vector<std::uint8_t> TypedFrame(int index, ChangedRows& changed) {
    static std::vector<std::uint8_t> screen = ScreenFrame(kWidth, kHeight, 0);
    const int column = index % 200, line = index / 200;
    const int top = 100 + line * kCellHeight;
    for (int y = top; y < top + kCellHeight; ++y) {
        std::uint8_t* row = screen.data() + std::size_t(kHeight - 1 - y) * kWidth * 3;
        for (int x = 100 + column * kCellWidth; x < 100 + (column + 1) * kCellWidth; ++x)
            std::fill_n(row + x * 3, 3, std::uint8_t((x * y + index * 37) % 200));
    }
    changed = index == 0 ? ChangedRows{} : ChangedRows{top, top + kCellHeight};
    return screen;
}

Ours EncodeOurs(const std::string& name, const std::vector<std::vector<std::uint8_t>>& frames,
                const std::vector<ChangedRows>& changed, const std::string& path) {
    Ours result;
    BITMAPINFOHEADER format{40, kWidth, kHeight, 1, 24, BI_RGB, kWidth * kHeight * 3, 0, 0, 0, 0};
    PAVIFILE file = nullptr;
    PAVISTREAM video = nullptr, compressed = nullptr;
    if (AVIFileOpen(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr))
        return result;
    AVISTREAMINFO info{};
    info.fccType = streamtypeVIDEO;
    info.dwScale = 1;
    info.dwRate = 15;
    info.rcFrame = RECT{0, 0, kWidth, kHeight};
    AVIFileCreateStream(file, &video, &info);
    platform::ScriptedShell shell;
    platform::ScopedShell use(shell);
    shell.AnswerCompressor(name);
    COMPVARS vars{};
    char title[] = "Supported Compressors";
    if (!ICCompressorChoose(nullptr, 0, &format, nullptr, &vars, title))
        return result;
    AVICOMPRESSOPTIONS options{};
    options.fccType = vars.fccType;
    options.fccHandler = vars.fccHandler;
    options.dwQuality = DWORD(vars.lQ);
    const double start = ProcessCpuSeconds();
    HRESULT hr = AVIMakeCompressedStream(&compressed, video, &options, nullptr);
    ICCompressorFree(&vars);
    if (hr == AVIERR_OK)
        hr = AVIStreamSetFormat(compressed, 0, &format, sizeof format);
    for (std::size_t i = 0; hr == AVIERR_OK && i < frames.size(); ++i)
        hr = AVIStreamWriteFrame(compressed, LONG(i), const_cast<std::uint8_t*>(frames[i].data()),
                                 LONG(frames[i].size()), AVIIF_KEYFRAME, changed[i]);
    if (compressed)
        AVIStreamRelease(compressed);
    AVIStreamRelease(video);
    AVIFileRelease(file);
    result.cpuSeconds = ProcessCpuSeconds() - start;
    result.ok = hr == AVIERR_OK;
    return result;
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 60;
    std::vector<std::string> names;
    for (int i = 2; i < argc; ++i)
        names.push_back(argv[i]);
    if (names.empty())
        names = platform::vfw::Compressors().names;
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp && *tmp ? tmp : "/tmp";
    const std::string base = folder + "/vfw-codec-bench-" + std::to_string(getpid());
    const std::string raw = base + ".bgr24";

    const char* picture = std::getenv("PICTURE");
    const bool typing = picture && std::string(picture) == "typing";
    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<ChangedRows> changed(static_cast<std::size_t>(count));
    {
        std::ofstream rawFile(raw, std::ios::binary);
        for (int i = 0; i < count; ++i) {
            frames.push_back(typing ? TypedFrame(i, changed[std::size_t(i)])
                                    : ScreenFrame(kWidth, kHeight, i));
            const auto rows = TopDownRows(frames.back(), kWidth, kHeight);
            rawFile.write(reinterpret_cast<const char*>(rows.data()), std::streamsize(rows.size()));
        }
    }
    std::printf("%d frames of %dx%d (%s), CPU ms per frame (user+system), least of %d runs\n",
                count, kWidth, kHeight, typing ? "a character typed a frame" : "a window moving",
                kRounds);
    // What ffmpeg spends on starting and reading the raw frames, without encoding.
    double baselineSeconds = 1e9;
    for (int round = 0; round < kRounds; ++round)
        baselineSeconds =
            std::min(baselineSeconds,
                     RunPeer({"ffmpeg", "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt",
                              "bgr24", "-s", "1920x1080", "-r", "15", "-i", raw, "-f", "null", "-"})
                         .cpuSeconds);
    const double baselineMs = baselineSeconds * 1000 / count;
    std::printf("ffmpeg reading the raw frames alone: %.2f ms per frame (included below)\n",
                baselineMs);
    std::printf("%-8s %10s %10s %7s %14s %10s %10s\n", "codec", "ours", "ffmpeg", "ratio",
                "ratio-no-read", "ours MB", "ffmpeg MB");
    for (const std::string& name : names) {
        const std::string ours = base + "-ours.avi", peer = base + "-ffmpeg.avi";
        std::vector<std::string> args = {"ffmpeg",    "-nostdin", "-v",       "error", "-y",
                                         "-f",        "rawvideo", "-pix_fmt", "bgr24", "-s",
                                         "1920x1080", "-r",       "15",       "-i",    raw};
        const auto& settings = kPeerSettings.at(name);
        args.insert(args.end(), settings.begin(), settings.end());
        args.insert(args.end(), {"-f", "avi", peer});
        // Turns taken in alternation, the least CPU time of each kept: other
        // work on the machine only ever adds to it.
        double oursSeconds = 1e9, peerSeconds = 1e9;
        bool ok = true;
        for (int round = 0; round < kRounds; ++round) {
            const Ours o = EncodeOurs(name, frames, changed, ours);
            const PeerRun p = RunPeer(args);
            ok = ok && o.ok && p.exitCode == 0;
            oursSeconds = std::min(oursSeconds, o.cpuSeconds);
            peerSeconds = std::min(peerSeconds, p.cpuSeconds);
        }
        const double oursMs = oursSeconds * 1000 / count, peerMs = peerSeconds * 1000 / count;
        const double encodeMs = peerMs - baselineMs;
        std::printf("%-8s %10.2f %10.2f %7.2f %14.2f %10.1f %10.1f%s\n", name.c_str(), oursMs,
                    peerMs, peerMs > 0 ? oursMs / peerMs : 0.0,
                    encodeMs > 0 ? oursMs / encodeMs : 0.0, FileBytes(ours) / 1e6,
                    FileBytes(peer) / 1e6, ok ? "" : "  (failed)");
        std::fflush(stdout);
        std::remove(ours.c_str());
        std::remove(peer.c_str());
    }
    std::remove(raw.c_str());
    return 0;
}
