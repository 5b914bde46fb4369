// What a running recording says of itself: how long it has recorded, pauses
// left out, and how large its movie is so far; new with each second recorded
// and at once when it pauses or resumes. When its frames fall short of the
// rate (the compressor or the machine too slow for the picture), it says
// the rate reached too.
#pragma once

#include "platform/kernel/Kernel.h"

#include <deque>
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

    // "Recording 0:01:05" or "Paused 0:01:05", and ", 9.8 fps" after it
    // while the rate reached falls short.
    std::string State(const CCaptureVideo& s) const;
    // The time with the movie's size: "Recording 0:01:05, 12.3 MB" (and
    // ", 9.8 fps" while short).
    std::string Text(const CCaptureVideo& s) const;
    // Frames a second that showed a picture of their own time, over the
    // last seconds recorded; 0 until two seconds are known.
    double RateReached(const CCaptureVideo& s) const;
    // The same over the whole of a recording that has ended, when short:
    // "9.8 of its 15 frames a second"; empty when it kept its rate.
    static std::string WholeShortfall(const CCaptureVideo& s);

private:
    // The frames and those without a picture of their own, as each status
    // was due.
    struct Sample {
        DWORD ms;
        LONG frames;
        LONG missed;
    };
    std::string Time(const CCaptureVideo& s) const;
    std::string Shortfall(const CCaptureVideo& s) const;

    bool m_shown = false;
    bool m_paused = false;
    DWORD m_second = 0;
    std::deque<Sample> m_samples; // the last few seconds, oldest first
};
