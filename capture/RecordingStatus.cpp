// The recording's time and size, as the status bar, the caption and the
// command line's status line say them.
#include "capture/RecordingStatus.h"

#include "capture/CaptureVideo.h"

#include <cstdio>
#include <sys/stat.h>

DWORD RecordingStatus::RecordedMs(const CCaptureVideo& s) {
    const DWORD now = s.m_bPaused ? s.m_dwPauseTick : GetTickCount();
    return now - s.m_aviGenerator.m_dwRecordTime;
}

bool RecordingStatus::Due(const CCaptureVideo& s) {
    // Once stopping, the time no longer runs (the save dialog may be up).
    if (s.m_bCapturing != 1 || s.m_bStopping) {
        m_shown = false;
        return false;
    }
    const DWORD second = RecordedMs(s) / 1000;
    const bool paused = s.m_bPaused != 0;
    if (m_shown && paused == m_paused && second == m_second)
        return false;
    m_shown = true;
    m_paused = paused;
    m_second = second;
    return true;
}

std::string RecordingStatus::State(const CCaptureVideo& s) {
    const unsigned seconds = unsigned(RecordedMs(s) / 1000);
    char text[48];
    std::snprintf(text, sizeof text, "%s %u:%02u:%02u", s.m_bPaused ? "Paused" : "Recording",
                  seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

std::string RecordingStatus::Text(const CCaptureVideo& s) {
    struct stat movie {};
    const long long bytes =
        ::stat(s.m_aviGenerator.m_szTempFile, &movie) == 0 ? (long long)movie.st_size : 0;
    char size[32];
    if (bytes < 1000000)
        std::snprintf(size, sizeof size, "%lld KB", bytes / 1000);
    else
        std::snprintf(size, sizeof size, "%.1f MB", double(bytes) / 1e6);
    return State(s) + ", " + size;
}
