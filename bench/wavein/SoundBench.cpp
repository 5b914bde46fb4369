// Sound benchmarks, each against a peer measured in the same run:
//   sound_bench drift SECONDS  picture/sound offset at the start and the end of
//                              a recording of a click each second; drift per hour
//   sound_bench cpu SECONDS    CPU per second of 48 kHz stereo capture, against arecord
//   sound_bench save SECONDS   stop-to-saved of a 1280 x 720 recording, against cp
#include "avi/AVIGenerator.h"
#include "platform/kernel/Kernel.h"
#include "platform/shell/ScriptedShell.h"
#include "tests/vfw/MovieOracle.h"
#include "tests/wavein/SoundServer.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 48000;

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs a command; its CPU time in seconds.
double ChildCpu(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status;
    rusage u{};
    wait4(pid, &status, 0, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

struct Recording {
    platform::ScriptedShell shell;
    platform::ScopedShell scope{shell};
    CAVIGenerator generator;
    std::string folder;

    explicit Recording(RECT area, const char* compressor) {
        char name[] = "/tmp/vbench-XXXXXX";
        folder = mkdtemp(name);
        setenv("TMPDIR", folder.c_str(), 1);
        generator.SetFrameRate(15);
        generator.SetFrameFormat(area);
        generator.SetOutputFile("");
        shell.AnswerCompressor(compressor);
        shell.AnswerAudioFormat(platform::AudioFormatOption{kRate, 16, 2});
    }
    ~Recording() { std::filesystem::remove_all(folder); }
    bool Open() {
        if (generator.OpenEngine(AUDIO_ON) != 0 || std::strcmp(generator.LastError(), "Ok")) {
            std::fprintf(stderr, "OpenEngine: %s\n", generator.LastError());
            return false;
        }
        generator.m_dwRecordTime = GetTickCount();
        return true;
    }
    // Frames every 67 ms for `seconds`; `fill` paints frame k at `ms` since the start.
    template <typename Fill> void Run(double seconds, Fill fill) {
        std::vector<BYTE> frame(generator.FrameFormat()->biSizeImage);
        const auto start = Clock::now();
        auto next = start;
        while (Since(start) < seconds) {
            fill(frame, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            generator.WriteFrame(frame.data());
            next += std::chrono::milliseconds(67);
            std::this_thread::sleep_until(next);
        }
    }
    std::string Stop(const std::string& name) {
        generator.m_dwRecordTime = GetTickCount() - generator.m_dwRecordTime;
        const std::string path = folder + "/" + name;
        shell.AnswerSave(path);
        generator.CloseEngine(AUDIO_ON);
        return path;
    }
};

// A 10 ms 1 kHz burst at each whole second.
std::vector<std::int16_t> Clicks(double seconds) {
    std::vector<std::int16_t> out(std::size_t(seconds * kRate) * 2);
    for (std::size_t i = 0; i < out.size() / 2; ++i) {
        const std::size_t inSecond = i % kRate;
        if (i >= std::size_t(kRate) && inSecond < kRate / 100) {
            const auto v = std::int16_t(16000 * std::sin(2 * M_PI * 1000.0 * inSecond / kRate));
            out[2 * i] = out[2 * i + 1] = v;
        }
    }
    return out;
}

int Drift(double seconds) {
    vistrel::test::SoundServer server;
    if (!server.Running())
        return 1;
    // A deep buffer: a player starved by a busy machine would delay its ticks.
    const pid_t player = server.Play(Clicks(seconds + 10), 2000);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    Recording rec(RECT{0, 0, 32, 16}, "dib");
    if (!rec.Open())
        return 1;
    // Each frame shows the time it was taken, in milliseconds since the start.
    rec.Run(seconds, [](std::vector<BYTE>& f, double ms) {
        const std::uint32_t v = std::uint32_t(std::lround(ms));
        for (std::size_t i = 0; i + 4 <= f.size(); i += 4)
            std::memcpy(&f[i], &v, 4);
    });
    const DWORD ticks = GetTickCount() - rec.generator.m_dwRecordTime;
    const std::string path = rec.Stop("drift.avi");
    vistrel::test::SoundServer::Stop(player);

    const auto probe = vfwtest::Probe(path);
    const std::string rate = probe.Stream("video").at("r_frame_rate");
    const double fps =
        std::stod(rate.substr(0, rate.find('/'))) / std::stod(rate.substr(rate.find('/') + 1));
    const std::vector<std::uint8_t> video = vfwtest::DecodeVideo(path);
    const std::size_t frameBytes = 32 * 16 * 3;
    std::vector<double> shown; // ms shown by frame k
    for (std::size_t at = 0; at + frameBytes <= video.size(); at += frameBytes) {
        std::uint32_t v;
        std::memcpy(&v, &video[at], 4);
        shown.push_back(v);
    }
    const std::vector<std::uint8_t> bytes = vfwtest::DecodeAudio(path);
    std::vector<std::int16_t> sound(bytes.size() / 2);
    std::memcpy(sound.data(), bytes.data(), sound.size() * 2);
    std::vector<double> clicks; // movie seconds of each click's onset
    for (std::size_t i = 0, quiet = 0; i < sound.size() / 2; ++i) {
        if (std::abs(sound[2 * i]) > 4000 && quiet > kRate / 2)
            clicks.push_back(double(i) / kRate);
        quiet = std::abs(sound[2 * i]) > 4000 ? 0 : quiet + 1;
    }
    if (clicks.size() < 4) {
        std::fprintf(stderr, "only %zu clicks found\n", clicks.size());
        return 1;
    }
    const double movie = sound.size() / 2.0 / kRate;
    // Mean offset (sound - picture) of the first and the last clicks when a
    // sound-server second lasts `second` ms of the system clock.
    // Movie time -> the milliseconds the picture shows then.
    auto shownAt = [&](double t) {
        const double k = t * fps;
        const std::size_t i = std::min(std::size_t(k), shown.size() - 2);
        return shown[i] + (k - i) * (shown[i + 1] - shown[i]);
    };
    // For each click: what the picture shows when it sounds, against the
    // tick it belongs to (the nearest one, so a click lost does not shift the
    // rest); mean of the first and of the last twenty.
    auto offsets = [&](double second) {
        std::vector<double> all;
        const double first = shownAt(clicks[0]);
        for (const double click : clicks) {
            const double w = shownAt(click);
            all.push_back(w - (first + second * std::round((w - first) / second)));
        }
        const std::size_t k = std::min<std::size_t>(20, all.size() / 2);
        std::pair<double, double> ends{0, 0};
        for (std::size_t i = 0; i < k; ++i) {
            ends.first += all[i] / k;
            ends.second += all[all.size() - 1 - i] / k;
        }
        return ends;
    };
    std::printf("drift: %.0f s recorded, %zu frames at %s (%.4f fps), %zu clicks\n", seconds,
                shown.size(), rate.c_str(), fps, clicks.size());
    std::printf("drift: sound %.3f s, picture %.3f s, system clock %.3f s: the sound server's "
                "clock is %+.4f %% off\n",
                movie, shown.size() / fps, ticks / 1000.0, (movie * 1000 / ticks - 1) * 100);
    for (const double second : {1000.0, ticks / movie}) {
        const auto [start, end] = offsets(second);
        std::printf("drift: ticks %.3f ms apart: picture at the sound of a tick: start %+.1f ms, "
                    "end %+.1f ms, change %+.1f ms, %+.1f ms per hour\n",
                    second, start, end, end - start, (end - start) * 3600 / seconds);
    }
    return 0;
}

int Cpu(double seconds) {
    vistrel::test::SoundServer server;
    if (!server.Running())
        return 1;
    CVoiceRecording recorder; // no generator: the hand-off writes nothing
    recorder.SetFormat(kRate, 16, 2);
    recorder.AllocBuffer(1);
    const double before = CpuSeconds();
    if (!recorder.Open() || !recorder.Start())
        return 1;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    recorder.Close();
    const double ours = CpuSeconds() - before;
    const std::string d = std::to_string(int(seconds));
    const double arecord = ChildCpu({"arecord", "-q", "-D", "default", "-f", "S16_LE", "-r",
                                     "48000", "-c", "2", "-d", d, "/dev/null"});
    std::printf("cpu: %.0f s of 48 kHz stereo: wave-in %.2f ms CPU per second, arecord %.2f ms "
                "per second, ratio %.2f\n",
                seconds, ours * 1000 / seconds, arecord * 1000 / seconds, ours / arecord);
    return 0;
}

int Save(double seconds) {
    vistrel::test::SoundServer server;
    if (!server.Running())
        return 1;
    const pid_t tone = server.Tone(440, seconds + 10);
    Recording rec(RECT{0, 0, 1280, 720}, "h264rgb");
    if (!rec.Open())
        return 1;
    rec.Run(seconds, [](std::vector<BYTE>& f, double ms) {
        const int shift = int(ms / 67);
        for (std::size_t i = 0; i < f.size(); ++i)
            f[i] = BYTE((i / 3 % 1280 + shift * 4) ^ (i / 3840));
    });
    const auto stop = Clock::now();
    const std::string path = rec.Stop("saved.avi");
    const double saving = Since(stop);
    vistrel::test::SoundServer::Stop(tone);
    const auto copyStart = Clock::now();
    const int rc = std::system(("cp " + path + " " + rec.folder + "/copy.avi").c_str());
    const double copying = Since(copyStart);
    std::printf("save: %.0f s of 1280 x 720 h264rgb with sound, %.1f MB: stop to saved %.3f s, "
                "cp %.3f s, ratio %.2f%s\n",
                seconds, std::filesystem::file_size(path) / 1e6, saving, copying, saving / copying,
                rc ? " (cp failed)" : "");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const double seconds = argc > 2 ? std::atof(argv[2]) : 0;
    if (mode == "drift" && seconds > 0)
        return Drift(seconds);
    if (mode == "cpu" && seconds > 0)
        return Cpu(seconds);
    if (mode == "save" && seconds > 0)
        return Save(seconds);
    std::fprintf(stderr, "usage: sound_bench drift|cpu|save SECONDS\n");
    return 2;
}
