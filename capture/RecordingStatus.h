// What a running recording says of itself: how long it has recorded, pauses
// left out, and how large its movie is so far; new with each second recorded
// and at once when it pauses or resumes.
#pragma once

#include "platform/kernel/Kernel.h"

#include <string>

class CCaptureVideo;

class RecordingStatus {
public:
    // The time recorded so far, pauses left out.
    static DWORD RecordedMs(const CCaptureVideo& s);

    // True when the status should be shown again: the recording has reached
    // another whole second, or it paused or resumed. While nothing records
    // it is false, and the next recording starts afresh.
    bool Due(const CCaptureVideo& s);
    // Whether a recording's status has been shown since it started.
    bool Shown() const { return m_shown; }

    // "Recording 0:01:05" or "Paused 0:01:05".
    static std::string State(const CCaptureVideo& s);
    // The state with the movie's size: "Recording 0:01:05, 12.3 MB".
    static std::string Text(const CCaptureVideo& s);

private:
    bool m_shown = false;
    bool m_paused = false;
    DWORD m_second = 0;
};
