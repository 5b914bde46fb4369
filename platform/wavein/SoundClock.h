// One run of sound held to real time, as an account with the times passed
// in: no threads, no device. From the frames taken into the sound and the
// time, it decides how much a read may take now, how much silence takes the
// place of sound not delivered (a late first sound, a gap, a stall), which
// sound that comes beyond real time is left out, and the slow lag of a
// drifting clock that is followed. The wave-in device holds its sound to
// one; the mix holds each of its sources to one of its own, mended within
// the device's bounds (see kSourceGapNs).
#pragma once

#include <cstdint>

namespace platform::wavein {

class SoundClock {
public:
    // A sound that lags real time by more than this has a gap, which
    // silence fills (the device's sound: a sound server delivers in bursts,
    // late but never early, so less is its jitter).
    static constexpr std::int64_t kDeviceGapNs = 300'000'000;
    // A source of the mix has its gap filled sooner: the mix mends one
    // source before the device, which sees the mix as one sound, takes the
    // whole of it for lost (and the other source's sound with it).
    static constexpr std::int64_t kSourceGapNs = kDeviceGapNs - 50'000'000;
    // A mended source of the mix is set this far short of real time (a gap)
    // or beyond it (a backlog): within half the tolerance the mix holds its
    // two sources to of each other.
    static constexpr std::int64_t kSourcePlaceNs = 15'000'000;

    explicit SoundClock(unsigned rate = 48000) : m_rate(rate) {}

    // A run starts at `nowNs`: its sound is due from then on, and its first
    // sound awaited unless `awaitFirst` is false (a device already gone).
    void Start(std::int64_t nowNs, bool awaitFirst = true);
    // Frames taken into the sound, read or silence (negative: left out).
    void Took(std::int64_t frames) { m_taken += frames; }
    // Frames of real time since the start.
    std::int64_t Elapsed(std::int64_t nowNs) const;
    // Frames real time brought that were not taken (negative: taken ahead).
    std::int64_t Due(std::int64_t nowNs) const { return Elapsed(nowNs) - m_taken; }
    // `ns` of sound in frames.
    std::int64_t FramesIn(std::int64_t ns) const;

    // The most a read of the device may take now: no more than real time
    // allows, or, for the first read, which sets the clock, its ring if
    // that is more.
    std::int64_t Allowed(std::int64_t nowNs, std::int64_t ringFrames) const;
    // Whether the reader leaves the device alone this tick: it is ahead of
    // real time, or its last read was cut at it.
    bool Rests(std::int64_t nowNs) const;
    // A new tick of the reader: a cut read holds it back for one tick only.
    void NextTick() { m_heldBack = false; }
    // After a read that was cut at what was allowed (`capped`): whether the
    // device runs fast, held back a whole second on end.
    bool RunsFast(std::int64_t nowNs, bool capped);
    // Silence put in for sound the device may yet send late; a read takes
    // that much more, to be left out.
    std::int64_t LateFrames() const { return m_late; }
    // Of a read of `frames` that was `allowed` fewer: the oldest to leave
    // out, late for the silence already in their place.
    std::int64_t LeaveOut(std::int64_t frames, std::int64_t allowed);

    // What the first sound of a run brings.
    struct First {
        bool first = false;       // it is the first sound of the run
        std::int64_t lateNs = 0;  // how long after the start its first frame was
        bool said = false;        // so late that the sound missed is said
        std::int64_t silence = 0; // frames of silence before it
    };
    // `frames` delivered at `nowNs` (the device delivers again).
    First Delivered(std::int64_t nowNs, std::int64_t frames);
    bool AwaitingFirst() const { return m_awaitFirst; }
    // Whether the first sound is overdue; if so, it is awaited no more.
    bool GiveUpWaiting(std::int64_t nowNs);

    // Nothing delivered for so long that the device has stopped.
    bool Stalled(std::int64_t nowNs) const;
    // Silence for a stalled device, up to real time.
    std::int64_t StallGap(std::int64_t nowNs);
    // Silence for the gap of a running device that still holds `held`
    // frames, beyond the drifting lag it follows; 0 while within bounds.
    std::int64_t Gap(std::int64_t nowNs, std::int64_t held);
    // When a stopped device that owes `owed` frames has had its time.
    std::int64_t StopDeadline(std::int64_t nowNs, std::int64_t owed) const;

    // How a source of the mix is mended against real time: a backlog's
    // oldest frames left out, or a gap filled with silence.
    struct Mend {
        bool step = false; // either, and its place is measured anew
        std::int64_t leaveOut = 0, fill = 0;
    };
    // For a source with `waiting` frames not mixed yet.
    Mend MendSource(std::int64_t nowNs, std::int64_t waiting) const;

private:
    // Frames a read may still take (negative: it is that far ahead).
    std::int64_t Leeway(std::int64_t nowNs) const;
    void FollowDrift(std::int64_t nowNs, std::int64_t lag);

    unsigned m_rate;
    std::int64_t m_startNs = 0;
    std::int64_t m_taken = 0; // frames taken since the start
    std::int64_t m_late = 0;  // silence put in for sound the device may yet send
    bool m_awaitFirst = false;
    std::int64_t m_lastDataNs = 0; // when the device last delivered
    bool m_heldBack = false;       // its last read was cut at real time
    std::int64_t m_heldBackSinceNs = 0;
    double m_drift = 0; // frames its clock lags real time by, as followed
    std::int64_t m_driftAtNs = 0;
};

} // namespace platform::wavein
