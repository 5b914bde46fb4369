// The recording's time and size, as the status bar, the caption and the
// command line's status line say them.
#include "capture/RecordingStatus.h"

#include "capture/CaptureVideo.h"

#include <cstdio>
#include <sys/stat.h>

namespace {

// The rate is judged over the last five seconds recorded, once two are known.
constexpr DWORD kRateWindowMs = 5000;
constexpr DWORD kRateKnownMs = 2000;
// Said when more than one frame in thirty had no picture of its own: the
// odd late tick of a busy machine is not news.
constexpr double kShortOfRate = 29.0 / 30.0;

} // namespace

DWORD RecordingStatus::RecordedMs(const CCaptureVideo& s) {
    const DWORD now = s.m_bPaused ? s.m_dwPauseTick : GetTickCount();
    return now - s.m_aviGenerator.m_dwRecordTime;
}

bool RecordingStatus::Due(const CCaptureVideo& s) {
    // Once stopping, the time no longer runs (the save dialog may be up).
    if (s.m_bCapturing != 1 || s.m_bStopping) {
        m_shown = false;
        m_samples.clear();
        return false;
    }
    const DWORD second = RecordedMs(s) / 1000;
    const bool paused = s.m_bPaused != 0;
    if (m_shown && paused == m_paused && second == m_second)
        return false;
    m_shown = true;
    m_paused = paused;
    m_second = second;
    m_samples.push_back({RecordedMs(s), s.m_aviGenerator.m_lFrame, s.m_lMissedFrames});
    while (m_samples.back().ms - m_samples.front().ms > kRateWindowMs)
        m_samples.pop_front();
    return true;
}

double RecordingStatus::RateReached(const CCaptureVideo& s) const {
    if (m_samples.size() < 2 || m_samples.back().ms - m_samples.front().ms < kRateKnownMs)
        return 0;
    const Sample& from = m_samples.front();
    const Sample& to = m_samples.back();
    const LONG frames = to.frames - from.frames;
    if (frames <= 0)
        return 0;
    // Of the frame rate the movie declares, the share of frames that came
    // with a picture of their own.
    const LONG pictures = frames - (to.missed - from.missed);
    return double(s.m_aviGenerator.m_dwRate) * double(pictures) / double(frames);
}

std::string RecordingStatus::Shortfall(const CCaptureVideo& s) const {
    const double rate = RateReached(s);
    if (s.m_bPaused || rate <= 0 || rate >= kShortOfRate * s.m_aviGenerator.m_dwRate)
        return {};
    char text[32];
    std::snprintf(text, sizeof text, ", %.1f fps", rate);
    return text;
}

std::string RecordingStatus::WholeShortfall(const CCaptureVideo& s) {
    const LONG frames = s.m_aviGenerator.m_lFrame;
    const DWORD nominal = s.m_aviGenerator.m_dwRate;
    if (frames <= 0 || s.m_lMissedFrames <= 0)
        return {};
    const double rate = double(nominal) * double(frames - s.m_lMissedFrames) / double(frames);
    if (rate >= kShortOfRate * nominal)
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%.1f of its %u frames a second", rate, unsigned(nominal));
    return text;
}

std::string RecordingStatus::Time(const CCaptureVideo& s) const {
    const unsigned seconds = unsigned(RecordedMs(s) / 1000);
    char text[48];
    std::snprintf(text, sizeof text, "%s %u:%02u:%02u", s.m_bPaused ? "Paused" : "Recording",
                  seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

std::string RecordingStatus::State(const CCaptureVideo& s) const {
    return Time(s) + Shortfall(s);
}

std::string RecordingStatus::Text(const CCaptureVideo& s) const {
    struct stat movie {};
    const long long bytes =
        ::stat(s.m_aviGenerator.m_szTempFile, &movie) == 0 ? (long long)movie.st_size : 0;
    char size[32];
    if (bytes < 1000000)
        std::snprintf(size, sizeof size, "%lld KB", bytes / 1000);
    else
        std::snprintf(size, sizeof size, "%.1f MB", double(bytes) / 1e6);
    return Time(s) + ", " + size + Shortfall(s);
}
