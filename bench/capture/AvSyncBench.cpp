// Picture against sound in a movie recorded by the real binary, read from
// the movie itself. Once a second a click sounds in a private sound server
// and, from the moment the sink plays it, a square on the recorded area
// turns from black to a grey that brightens with the time since the click,
// so that each frame tells when the click was played to a few
// milliseconds, finer than the frame period; `vistrel --record --audio` records the whole screen
// and the server's monitor for MINUTES, paused PAUSES times (SIGUSR1) for
// three seconds each. ffmpeg then decodes the movie, and for each flash the
// offset between the click in the sound and the flash in the picture is
// printed: at the start, at the end, the largest, and the drift per hour.
//
//   av_sync_bench MINUTES PAUSES [CODEC] [WIDTHxHEIGHT]
//   (default: the default codec, 1920x1080)
#include "tests/support/ChildProcess.h"
#include "tests/support/Pictures.h"
#include "tests/support/TestScreen.h"
#include "tests/support/XvfbServer.h"
#include "tests/vfw/MovieOracle.h"
#include "tests/wavein/SoundServer.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kFlash = 200; // the flashing square, at (kFlash, kFlash)
constexpr double kPauseSeconds = 3;
// The grey shows the time since the click: kGreyAtClick at it, rising by
// kGreyPerSecond, for kRampSeconds.
constexpr double kRampSeconds = 0.5;
constexpr double kGreyAtClick = 40;
constexpr double kGreyPerSecond = 400;

int Grey(double sinceClick) {
    return int(std::lround(kGreyAtClick + kGreyPerSecond * sinceClick));
}

// Plays silence with a click at every whole second of played sound, and
// from the moment a click is played (what the sink has played: written
// less the stream's delay) shows the time since it as the square's grey,
// for half a second; black between.
class ClickAndFlash {
public:
    explicit ClickAndFlash(const std::string& display) : m_screen(display) {}

    bool Start() {
        if (!m_screen.Ok() || snd_pcm_open(&m_pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0 ||
            snd_pcm_set_params(m_pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2,
                               kRate, 0, 20000) < 0)
            return false;
        m_screen.Fill(kFlash, kFlash, kFlash, kFlash, 0x000000);
        m_thread = std::thread([this] { Run(); });
        return true;
    }
    ~ClickAndFlash() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_pcm)
            snd_pcm_close(m_pcm);
    }

private:
    void Run() {
        constexpr int kPeriod = kRate / 100;
        std::vector<std::int16_t> chunk(2 * kPeriod);
        std::uint64_t written = 0, nextClick = kRate, nextDark = 0, lastClick = 0;
        while (!m_stop) {
            for (int i = 0; i < kPeriod; ++i) {
                // 5 ms of 3 kHz at full swing from each whole second.
                const std::uint64_t n = written + std::uint64_t(i);
                const std::uint64_t into = n % kRate;
                const double v = n >= kRate && into < kRate / 200
                                     ? 30000 * std::sin(2 * M_PI * 3000.0 * into / kRate)
                                     : 0;
                chunk[2 * i] = chunk[2 * i + 1] = std::int16_t(v);
            }
            // What an underrun (a loaded machine) drops is not played: the
            // clicks go on from what was.
            const snd_pcm_sframes_t n = snd_pcm_writei(m_pcm, chunk.data(), kPeriod);
            if (n < 0) {
                ++m_underruns;
                snd_pcm_prepare(m_pcm);
                continue;
            }
            written += std::uint64_t(n);
            snd_pcm_sframes_t delay = 0;
            snd_pcm_delay(m_pcm, &delay);
            const std::uint64_t played = written - std::uint64_t(std::max<long>(0, delay));
            if (played >= nextClick) {
                lastClick = nextClick;
                nextDark = nextClick + kRate * kRampSeconds;
                nextClick += kRate;
            }
            if (nextDark && played >= nextDark) {
                Show(0);
                nextDark = 0;
            } else if (nextDark) {
                Show(Grey(double(played - lastClick) / kRate));
            }
        }
    }

    void Show(int grey) {
        if (grey != m_grey)
            m_screen.Refill(std::uint32_t(grey) * 0x010101);
        m_grey = grey;
    }

public:
    int Underruns() const { return m_underruns; }

private:
    testsupport::TestScreen m_screen;
    std::atomic<int> m_underruns{0};
    int m_grey = 0;
    snd_pcm_t* m_pcm = nullptr;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

std::vector<double> Onsets(const std::vector<double>& level, double threshold, double step,
                           double quiet) {
    std::vector<double> onsets;
    double last = -1e9;
    for (std::size_t i = 1; i < level.size(); ++i)
        if (level[i] >= threshold && level[i - 1] < threshold && i * step - last > quiet) {
            onsets.push_back(double(i) * step);
            last = double(i) * step;
        }
    return onsets;
}

} // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 1;
    const int pauses = argc > 2 ? std::atoi(argv[2]) : 2;
    const std::string codec = argc > 3 ? argv[3] : "h264rgb";
    const std::string size = argc > 4 ? argv[4] : "1920x1080";
    const int width = std::atoi(size.c_str()),
              height = std::atoi(size.c_str() + size.find('x') + 1);
    const char* binary = std::getenv("VISTREL_BINARY");
    if (!binary) {
        std::fprintf(stderr, "set VISTREL_BINARY to the vistrel binary\n");
        return 2;
    }
    testsupport::XvfbServer server({width, height, 24, true});
    vistrel::test::SoundServer sound;
    if (!server.Running() || !sound.Running()) {
        std::fprintf(stderr, "no display or no sound server: %s\n", server.Error().c_str());
        return 1;
    }
    ClickAndFlash clicks(server.Name());
    if (!clicks.Start()) {
        std::fprintf(stderr, "cannot play into the sound server or draw on the display\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));

    testsupport::TempDir folder;
    const std::string movie = folder.File("sync.avi");
    const int seconds = int(std::lround(minutes * 60));
    testsupport::ChildProcess vistrel(
        {binary, "--record", movie, "--area",
         "0,0," + std::to_string(width) + "," + std::to_string(height), "--seconds",
         std::to_string(seconds), "--audio", "48000,16,2", "--codec", codec},
        {{"DISPLAY", server.Name()}, {"TMPDIR", folder.Path()}});
    if (!vistrel.WaitForErr("vistrel: recording", 30000)) {
        std::fprintf(stderr, "%s", vistrel.Err().c_str());
        return 1;
    }
    // Pauses spread over the recording time; time paused does not count.
    const double between = double(seconds) / (pauses + 1);
    for (int p = 0; p < pauses; ++p) {
        std::this_thread::sleep_for(std::chrono::duration<double>(between));
        vistrel.Signal(SIGUSR1);
        std::this_thread::sleep_for(std::chrono::duration<double>(kPauseSeconds));
        vistrel.Signal(SIGUSR1);
    }
    const int status = vistrel.Wait(int(between * 1000) + 600000);
    if (status != 0) {
        std::fprintf(stderr, "vistrel ended with %d:\n%s", status, vistrel.Err().c_str());
        return 1;
    }

    const vfwtest::ProbeResult probe = vfwtest::Probe(movie);
    // The stream's own time base is the rate in its header (ffprobe's
    // r_frame_rate is a rounded guess).
    const std::string base = probe.Stream("video").at("time_base");
    const std::string rate = base.substr(base.find('/') + 1) + "/" + base.substr(0, base.find('/'));
    const double fps =
        std::stod(rate.substr(0, rate.find('/'))) / std::stod(rate.substr(rate.find('/') + 1));
    const std::string square = std::to_string(kFlash);
    const auto picture = testsupport::RunCommand(
        "ffmpeg -v error -i '" + movie + "' -vf crop=" + square + ":" + square + ":" + square +
        ":" + square + ",scale=1:1,format=gray -vsync passthrough -f rawvideo -");
    std::vector<double> brightness(picture.out.begin(), picture.out.end());
    for (double& b : brightness)
        b = double(static_cast<unsigned char>(b));
    const std::vector<std::uint8_t> pcm = vfwtest::DecodeAudio(movie);
    std::vector<double> loudness(pcm.size() / 4);
    for (std::size_t i = 0; i < loudness.size(); ++i)
        loudness[i] = std::abs(double(std::int16_t(pcm[4 * i] | pcm[4 * i + 1] << 8)));
    // Each decoded picture's own time (an AVI packet has its decoding time
    // only, which is its picture's, without reordered frames): a tick whose
    // picture did not change is an empty chunk, which is no picture of its
    // own, so the count of pictures is no clock.
    const auto packets = testsupport::RunCommand(
        "ffprobe -v error -select_streams v:0 -show_entries packet=dts_time -of csv=p=0 '" + movie +
        "'");
    std::vector<double> times;
    std::istringstream lines(packets.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line != "N/A")
            times.push_back(std::stod(line));
    if (times.size() != brightness.size()) {
        std::fprintf(stderr, "%zu pictures decoded, %zu packets with a time\n", brightness.size(),
                     times.size());
        return 1;
    }
    // The first grey frame after black tells when its click was played.
    std::vector<double> flashes;
    for (std::size_t i = 1; i < brightness.size(); ++i)
        if (brightness[i] >= kGreyAtClick / 2 && brightness[i - 1] < kGreyAtClick / 2)
            flashes.push_back(times[i] - (brightness[i] - kGreyAtClick) / kGreyPerSecond);
    const std::vector<double> heard = Onsets(loudness, 8000, 1.0 / kRate, 0.5);

    // Each click against the flash nearest to it.
    std::vector<std::pair<double, double>> offsets; // (movie time, click - flash)
    std::size_t f = 0;
    for (const double click : heard) {
        while (f + 1 < flashes.size() &&
               std::abs(flashes[f + 1] - click) < std::abs(flashes[f] - click))
            ++f;
        if (!flashes.empty() && std::abs(flashes[f] - click) < 0.5)
            offsets.emplace_back(click, click - flashes[f]);
    }
    // Every offset with AV_SYNC_EACH set, else those beyond a frame.
    const bool each = std::getenv("AV_SYNC_EACH") != nullptr;
    if (each)
        std::printf("%s", vistrel.Err().c_str());
    for (const auto& [t, o] : offsets)
        if (each || std::abs(o) * fps > 1)
            std::printf("%9.3f s %+7.1f ms\n", t, o * 1e3);
    if (offsets.size() < 4) {
        std::fprintf(stderr,
                     "only %zu clicks were matched with flashes (%zu clicks, %zu flashes)\n",
                     offsets.size(), heard.size(), flashes.size());
        return 1;
    }
    double largest = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [t, o] : offsets) {
        largest = std::max(largest, std::abs(o));
        sx += t, sy += o, sxx += t * t, sxy += t * o;
    }
    const double n = double(offsets.size());
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    std::printf("av sync: %.0f min at %s, %s, %d pauses; movie %.1f s at %s fps; %zu clicks, "
                "%zu flashes, %zu matched\n",
                minutes, size.c_str(), codec.c_str(), pauses,
                std::stod(probe.format.at("duration")), rate.c_str(), heard.size(), flashes.size(),
                offsets.size());
    std::printf("  offset (sound - picture) at the start  %+7.1f ms\n",
                offsets.front().second * 1e3);
    std::printf("  offset at the end                      %+7.1f ms\n",
                offsets.back().second * 1e3);
    std::printf("  largest offset                         %7.1f ms (one frame: %.1f ms)\n",
                largest * 1e3, 1e3 / fps);
    std::printf("  drift                                  %+7.1f ms per hour\n", slope * 3600e3);
    std::printf("  underruns of the click player          %7d\n", clicks.Underruns());
    return 0;
}
