// AVISave of a large movie (2 GiB by default: 1920 x 1080 uncompressed with
// sound) against cp of the same file, in the same run. Goal: our
// throughput at least 0.9 of cp's.
//
//   vfw_save_bench [MiB]
#include "BenchSupport.h"

#include "platform/shell/ScriptedShell.h"
#include "platform/vfw/Vfw.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace vfwbench;

namespace {

// Times AVISave of a large movie with picture and sound against cp of the same file. Record writes
// the movie and leaves its streams open; main hands those streams to every AVISave, while cp reads
// the file by its path. The median time of each side becomes a throughput. The streams and the
// source file must last until the final round is over.
constexpr int kWidth = 1920, kHeight = 1080;

// Record fills this in and main releases it; the struct itself frees nothing.
struct Movie {
    PAVIFILE file = nullptr;
    PAVISTREAM video = nullptr;
    PAVISTREAM audio = nullptr;
};

bool Record(const std::string& path, std::uint64_t bytes, Movie& movie) {
    if (AVIFileOpen(&movie.file, path.c_str(), OF_WRITE | OF_CREATE, nullptr))
        return false;
    BITMAPINFOHEADER format{40, kWidth, kHeight, 1, 24, BI_RGB, kWidth * kHeight * 3, 0, 0, 0, 0};
    AVISTREAMINFO info{};
    info.fccType = streamtypeVIDEO;
    info.dwScale = 1;
    info.dwRate = 15;
    info.rcFrame = RECT{0, 0, kWidth, kHeight};
    AVIFileCreateStream(movie.file, &movie.video, &info);
    AVIStreamSetFormat(movie.video, 0, &format, sizeof format);
    WAVEFORMATEX wave{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    AVISTREAMINFO sound{};
    sound.fccType = streamtypeAUDIO;
    // 176400 / 4 gives 44100 samples per second, each sample being 4 bytes: two channels of 16
    // bits.
    sound.dwScale = 4;
    sound.dwRate = 176400;
    sound.dwSampleSize = 4;
    AVIFileCreateStream(movie.file, &movie.audio, &sound);
    AVIStreamSetFormat(movie.audio, 0, &wave, sizeof wave);
    std::vector<std::vector<std::uint8_t>> frames;
    // One second of frames is painted ahead and reused in turn, which holds about 93 MB whatever
    // the movie's length.
    for (int i = 0; i < 15; ++i)
        frames.push_back(ScreenFrame(kWidth, kHeight, i));
    std::vector<std::uint8_t> second(176400, 7);
    // Rounded down to whole frames: 2 GiB / 6220800 gives 345 frames, or 23 seconds. The sound
    // comes on top of `bytes`.
    const auto count = LONG(bytes / format.biSizeImage);
    for (LONG i = 0; i < count; ++i) {
        if (AVIStreamWrite(movie.video, i, 1, frames[std::size_t(i) % 15].data(),
                           LONG(format.biSizeImage), AVIIF_KEYFRAME, nullptr, nullptr))
            return false;
        // A second of sound follows every 15th frame: frame 14 writes it at sample 0, frame 29 at
        // sample 44100. Frames left over at the end get no sound.
        if (i % 15 == 14 && AVIStreamWrite(movie.audio, (i / 15) * 44100, 44100, second.data(),
                                           LONG(second.size()), AVIIF_KEYFRAME, nullptr, nullptr))
            return false;
    }
    return true;
}

// Sorts its own copy, so the caller's order stays. For an even count it takes the upper middle
// value: of 1, 2, 3 and 4 it returns 3. The list must not be empty.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2048;
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp && *tmp ? tmp : "/tmp";
    const std::string base = folder + "/vfw-save-bench-" + std::to_string(getpid());
    const std::string source = base + "-temp.avi", saved = base + "-saved.avi",
                      copied = base + "-cp.avi";
    Movie movie;
    if (!Record(source, mib << 20, movie)) {
        std::printf("could not write the movie under %s\n", folder.c_str());
        return 1;
    }
    const double size = double(FileBytes(source));
    std::vector<double> ours, cp;
    // Alternating which goes first, so neither always meets a fresher cache.
    for (int round = 0; round < 4; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            // Flushes what the previous turn left unwritten, so that this turn does not pay for
            // it.
            sync();
            // Even rounds run AVISave first and odd rounds run cp first.
            if ((round + turn) % 2 == 0) {
                const double start = WallSeconds();
                // The count of 2 announces two pairs of stream and options; null options ask for
                // no recompression.
                const HRESULT hr = AVISave(saved.c_str(), nullptr, nullptr, 2, movie.video, nullptr,
                                           movie.audio, nullptr);
                ours.push_back(WallSeconds() - start);
                if (hr) {
                    std::printf("AVISave failed: 0x%08x\n", unsigned(hr));
                    return 1;
                }
            } else {
                cp.push_back(RunPeer({"cp", source, copied}).wallSeconds);
            }
        }
        // Both copies exist until the round ends, so the folder needs room for three movies.
        std::remove(saved.c_str());
        std::remove(copied.c_str());
    }
    AVIStreamRelease(movie.video);
    AVIStreamRelease(movie.audio);
    AVIFileRelease(movie.file);
    std::remove(source.c_str());
    // Also keeps empty lists away from Median.
    if (ours.size() != cp.size() || ours.empty())
        return 1;
    const double oursRate = size / Median(ours) / 1e6, cpRate = size / Median(cp) / 1e6;
    std::printf("movie %.0f MB; median of %zu rounds\n", size / 1e6, ours.size());
    std::printf("AVISave %8.0f MB/s (%.2f s)\n", oursRate, Median(ours));
    std::printf("cp      %8.0f MB/s (%.2f s)\n", cpRate, Median(cp));
    // Both rates use the same size, so this equals cp's median time over ours; above 1 means
    // AVISave was faster.
    std::printf("ratio (AVISave / cp throughput) %.2f\n", oursRate / cpRate);
    return 0;
}
