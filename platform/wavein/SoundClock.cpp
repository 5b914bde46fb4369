// The decisions that hold a run of sound to real time.
#include "platform/wavein/SoundClock.h"

#include <algorithm>

namespace platform::wavein {
namespace {

// A first sample later than this after the start is preceded by silence...
constexpr std::int64_t kLateStartNs = 1'000'000;
// ...and later than this, the sound missed is said: a device that is
// awake (it was warmed up as it opened) delivers within a few periods.
constexpr std::int64_t kLateSaidNs = 300'000'000;
// How far a read may take the device's sound beyond real time: the jitter
// of its deliveries. Beyond that a sound card's own clock may differ from
// the system's a little: the lag it builds up slowly is followed (the
// movie's rate follows the sound, so that difference stays), no faster than
// kDriftPercent, so sound lost at once still shows as a step.
constexpr std::int64_t kReadAheadNs = 50'000'000;
constexpr double kDriftPercent = 1;
// A running device silent this long has stopped; this long without its
// first sound, it is in trouble.
constexpr std::int64_t kStalledNs = 1'000'000'000;
constexpr std::int64_t kFirstSoundNs = 5'000'000'000;
// Held back by the clock this long on end, a device runs fast.
constexpr std::int64_t kFastNs = 1'000'000'000;
// How long past its own delay a stopped device may take to deliver.
constexpr std::int64_t kStopGraceNs = 250'000'000;
// Sound of a source of the mix beyond real time by this much waited
// somewhere on its way (a backlog a sound server delivers at once). It is a
// bound on sound taken, where kReadAheadNs bounds what a read may take.
constexpr std::int64_t kBacklogNs = 100'000'000;

} // namespace

void SoundClock::Start(std::int64_t nowNs, bool awaitFirst) {
    m_startNs = m_lastDataNs = m_driftAtNs = nowNs;
    m_taken = m_late = 0;
    m_awaitFirst = awaitFirst;
    m_heldBack = false;
    m_heldBackSinceNs = 0;
    m_drift = 0;
}

std::int64_t SoundClock::Elapsed(std::int64_t nowNs) const {
    return (nowNs - m_startNs) * std::int64_t(m_rate) / 1'000'000'000;
}

std::int64_t SoundClock::FramesIn(std::int64_t ns) const {
    return std::int64_t(m_rate) * ns / 1'000'000'000;
}

std::int64_t SoundClock::Leeway(std::int64_t nowNs) const {
    return Due(nowNs) + FramesIn(kReadAheadNs) - std::min<std::int64_t>(0, std::int64_t(m_drift));
}

// The first read takes what a device's ring holds even before real time
// has brought that much (sound a device had captured as it started). A
// reader that comes late to it finds all the sound since the start
// waiting: that is taken too, rather than its time taken for lateness.
std::int64_t SoundClock::Allowed(std::int64_t nowNs, std::int64_t ringFrames) const {
    return std::max<std::int64_t>(0, m_awaitFirst ? std::max(ringFrames, Leeway(nowNs))
                                                  : Leeway(nowNs));
}

bool SoundClock::Rests(std::int64_t nowNs) const {
    return !m_awaitFirst && (m_heldBack || Leeway(nowNs) < 0);
}

bool SoundClock::RunsFast(std::int64_t nowNs, bool capped) {
    m_heldBack = capped && !m_awaitFirst;
    if (!m_heldBack)
        m_heldBackSinceNs = 0;
    else if (m_heldBackSinceNs == 0)
        m_heldBackSinceNs = nowNs;
    else
        return nowNs - m_heldBackSinceNs > kFastNs;
    return false;
}

// Sound that comes beyond real time after silence took the place of the
// sound not delivered (a sound server that froze and then sends what it
// held) is late: its oldest part, up to the silence put in, is left out, so
// that the sound after it is not late too.
std::int64_t SoundClock::LeaveOut(std::int64_t frames, std::int64_t allowed) {
    const std::int64_t late = std::min(m_late, frames - allowed);
    if (late <= 0)
        return 0;
    m_late -= late;
    return late;
}

// The time before the first frame, which the device did not deliver, is
// silence. What the device says it still holds is left out of that: a
// sound server that just woke claims a third of a second it never delivers.
SoundClock::First SoundClock::Delivered(std::int64_t nowNs, std::int64_t frames) {
    First first;
    if (frames <= 0)
        return first;
    m_lastDataNs = nowNs;
    if (!m_awaitFirst)
        return first;
    m_awaitFirst = false;
    first.first = true;
    const std::int64_t firstNs =
        nowNs - std::int64_t(std::uint64_t(frames) * 1'000'000'000ull / m_rate);
    first.lateNs = firstNs - m_startNs;
    first.said = first.lateNs > kLateSaidNs;
    if (first.lateNs > kLateStartNs)
        first.silence = std::int64_t(std::uint64_t(first.lateNs) * m_rate / 1'000'000'000ull);
    return first;
}

bool SoundClock::GiveUpWaiting(std::int64_t nowNs) {
    if (nowNs - m_startNs < kFirstSoundNs)
        return false; // a sound server may take a while to wake
    m_awaitFirst = false;
    return true;
}

bool SoundClock::Stalled(std::int64_t nowNs) const {
    return nowNs - m_lastDataNs > kStalledNs;
}

// Whatever a stalled device claims to hold never comes: silence up to now,
// late should it come after all.
std::int64_t SoundClock::StallGap(std::int64_t nowNs) {
    const std::int64_t gap = std::max<std::int64_t>(0, Due(nowNs));
    m_late += gap;
    return gap;
}

// Sound the device failed to deliver in time (an overrun, a stall) enters
// as silence of its length, so later sound stays in its place.
std::int64_t SoundClock::Gap(std::int64_t nowNs, std::int64_t held) {
    const std::int64_t lag = Due(nowNs) - held;
    FollowDrift(nowNs, lag);
    const std::int64_t missing = lag - std::max<std::int64_t>(0, std::int64_t(m_drift));
    if (missing <= FramesIn(kDeviceGapNs))
        return 0;
    m_late += missing;
    return missing;
}

// The lag a drifting clock has built up, followed no faster than a clock
// can drift.
void SoundClock::FollowDrift(std::int64_t nowNs, std::int64_t lag) {
    const double most = m_rate * kDriftPercent / 100 * double(nowNs - m_driftAtNs) / 1e9;
    m_drift += std::clamp(double(lag) - m_drift, -most, most);
    m_driftAtNs = nowNs;
}

std::int64_t SoundClock::StopDeadline(std::int64_t nowNs, std::int64_t owed) const {
    return nowNs + owed * 1'000'000'000 / m_rate + kStopGraceNs;
}

// A source that has given more than real time by far (a burst of sound a
// server held back) loses its oldest sound beyond it; one far behind (late
// to start, stalled) is filled up with silence to real time, so that the
// sources stay placed in time.
SoundClock::Mend SoundClock::MendSource(std::int64_t nowNs, std::int64_t waiting) const {
    const std::int64_t ahead = -Due(nowNs);
    const std::int64_t place = FramesIn(kSourcePlaceNs);
    Mend mend;
    if (ahead > FramesIn(kBacklogNs))
        mend = {true, std::min(ahead - place, waiting), 0};
    else if (ahead < -FramesIn(kSourceGapNs))
        mend = {true, 0, -ahead - place};
    return mend;
}

} // namespace platform::wavein
