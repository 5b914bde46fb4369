// A run of sound against real time: what a device delivers, and when, in;
// the silence, the sound left out and the reads allowed, out. A source of
// the mix is mended within the bounds that the device holds its sound to.
#include "platform/wavein/SoundClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>

using platform::wavein::SoundClock;

namespace {

constexpr std::int64_t kRate = 48000;
constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kEpochNs = 7'000 * kMs; // the steady clock's time at the start
constexpr std::int64_t kRing = 4800;           // 100 ms, as the device is opened

std::int64_t Frames(std::int64_t ms) {
    return ms * kRate / 1000;
}

// Frames a device has captured `ms` after the start, in periods of 20 ms.
using Source = std::function<std::int64_t(std::int64_t ms)>;

std::int64_t OnTime(std::int64_t ms) {
    return ms / 20 * Frames(20);
}

// The time of a source that loses `lost` ms at `from` without a word.
std::int64_t Losing(std::int64_t ms, std::int64_t from, std::int64_t lost) {
    return std::max(std::min(ms, from), ms - lost);
}

struct Recorded {
    std::int64_t firstSilence = 0, gapSilence = 0, leftOut = 0;
    bool said = false, fast = false, gaveUp = false;
    std::int64_t due = 0; // at the end: sound the run lacks against real time
};

// The wave-in device's reader on `source` for `ms`: a tick every 10 ms
// from `firstMs` on, a read when the device holds sound and the clock does
// not rest it, then the clock followed. What the clock decides is put into
// the sound.
Recorded Record(const Source& source, std::int64_t ms, std::int64_t firstMs = 10) {
    SoundClock clock(kRate);
    clock.Start(kEpochNs);
    Recorded run;
    std::int64_t read = 0; // frames read from the device
    for (std::int64_t at = firstMs; at <= ms; at += 10) {
        const std::int64_t now = kEpochNs + at * kMs;
        const bool rests = clock.Rests(now);
        clock.NextTick();
        if (const std::int64_t held = source(at) - read; !rests && held > 0) {
            const std::int64_t allowed = clock.Allowed(now, kRing);
            const std::int64_t n = std::min(held, allowed + clock.LateFrames());
            read += n;
            const std::int64_t out = clock.LeaveOut(n, allowed);
            run.leftOut += out;
            run.fast = clock.RunsFast(now, n < held) || run.fast;
            const SoundClock::First first = clock.Delivered(now, n - out);
            run.said = run.said || first.said;
            run.firstSilence += first.silence;
            clock.Took(first.silence + n - out);
        }
        if (clock.AwaitingFirst()) {
            if (!clock.GiveUpWaiting(now))
                continue;
            run.gaveUp = true;
        }
        const std::int64_t gap =
            clock.Stalled(now) ? clock.StallGap(now) : clock.Gap(now, source(at) - read);
        run.gapSilence += gap;
        clock.Took(gap);
    }
    run.due = clock.Due(kEpochNs + ms * kMs);
    return run;
}

} // namespace

TEST(SoundClock, ADevicesSoundIsHeldToRealTime) {
    const struct {
        const char* name;
        Source source;
        std::int64_t ms;
        // What the clock makes of it, in ms of sound, within a period: the
        // silence before the first sound and in gaps, the late sound left
        // out, and how far the sound ends behind real time.
        std::int64_t firstSilence, gapSilence, leftOut, endsBehind;
        bool said, fast, gaveUp;
    } cases[] = {
        {"on time", OnTime, 3000, 0, 0, 0, 0, false, false, false},
        // A first sound late by a little is preceded by silence, by much also said.
        {"100 ms late", [](std::int64_t ms) { return OnTime(std::max<std::int64_t>(0, ms - 100)); },
         3000, 100, 0, 0, 0, false, false, false},
        {"500 ms late", [](std::int64_t ms) { return OnTime(std::max<std::int64_t>(0, ms - 500)); },
         3000, 500, 0, 0, 0, true, false, false},
        // Frozen for 700 ms, then what it held at once: silence in its
        // place once the lag is beyond 300 ms, and the late sound left out
        // but for the 50 ms a read may take ahead.
        {"frozen", [](std::int64_t ms) { return OnTime(ms >= 1000 && ms < 1700 ? 1000 : ms); },
         3000, 0, 620, 570, -50, false, false, false},
        // 500 ms lost without a word: silence once beyond 300 ms; the rest
        // of the lag is left to the drift that is followed.
        {"lost", [](std::int64_t ms) { return OnTime(Losing(ms, 1000, 500)); }, 3000, 0, 310, 0,
         190, false, false, false},
        // Stopped delivering: silence up to real time, on and on.
        {"stalled", [](std::int64_t ms) { return OnTime(std::min<std::int64_t>(ms, 1000)); }, 3000,
         0, 2000, 0, 0, false, false, false},
        // Twice real time: held to it but for the drift a clock may have,
        // read in steps, and said after a second.
        {"fast", [](std::int64_t ms) { return 2 * OnTime(ms); }, 3000, 0, 0, 0, -80, false, true,
         false},
        // A clock 0.5 % slow builds up 600 ms in two minutes: followed, never silence.
        {"drifting", [](std::int64_t ms) { return OnTime(ms * 995 / 1000); }, 120'000, 10, 0, 0,
         590, false, false, false},
        // Sound lost at once in a drifting clock is still a step.
        {"drifting and lost",
         [](std::int64_t ms) { return OnTime(Losing(ms, 60'000, 400) * 995 / 1000); }, 120'000, 10,
         310, 0, 690, false, false, false},
        // Nothing at all: given up after five seconds, then silence to real time.
        {"silent", [](std::int64_t) { return std::int64_t(0); }, 6000, 0, 6000, 0, 0, false, false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Recorded run = Record(c.source, c.ms);
        EXPECT_NEAR(double(run.firstSilence), double(Frames(c.firstSilence)), double(Frames(20)));
        EXPECT_NEAR(double(run.gapSilence), double(Frames(c.gapSilence)), double(Frames(20)));
        EXPECT_NEAR(double(run.leftOut), double(Frames(c.leftOut)), double(Frames(20)));
        EXPECT_EQ(run.said, c.said);
        EXPECT_EQ(run.fast, c.fast);
        EXPECT_EQ(run.gaveUp, c.gaveUp);
        EXPECT_NEAR(double(run.due), double(Frames(c.endsBehind)), double(Frames(20)));
    }
}

// A reader held up before its first read (a busy machine) finds the sound
// of that time waiting in the device: it is the start's sound, not a late
// one, so no silence goes before it and none of it is beyond real time.
TEST(SoundClock, AReaderLateForItsFirstReadTakesTheSoundThatWaited) {
    for (const std::int64_t firstMs : {30, 150, 250, 400}) {
        SCOPED_TRACE(testing::Message() << "first read after " << firstMs << " ms");
        const Recorded run = Record(OnTime, 3000, firstMs);
        EXPECT_LE(run.firstSilence, Frames(20)) << "what its period had not brought yet";
        EXPECT_EQ(run.gapSilence + run.leftOut, 0);
        EXPECT_FALSE(run.fast);
        EXPECT_NEAR(double(run.due), 0, double(Frames(20)));
    }
}

TEST(SoundClock, EachDecisionAtOneMomentHasItsBound) {
    const struct {
        const char* name;
        std::int64_t aheadMs; // the sound taken against real time two seconds in
        std::int64_t waiting; // frames of a mixed source not mixed yet
        // What a read of the device may take, whether it rests, the silence
        // for the device's gap, and how a source of the mix is mended.
        std::int64_t allowed;
        bool rests;
        std::int64_t deviceGap;
        SoundClock::Mend mend;
    } cases[] = {
        {"in place", 0, 48000, Frames(50), false, 0, {}},
        {"a read's jitter ahead", 40, 48000, Frames(10), false, 0, {}},
        {"ahead of reads", 60, 48000, 0, true, 0, {}},
        {"ahead, within a source's backlog", 100, 48000, 0, true, 0, {}},
        {"a backlog", 150, 48000, 0, true, 0, {true, Frames(150 - 15), 0}},
        {"a backlog, what waits of it", 150, 1000, 0, true, 0, {true, 1000, 0}},
        {"behind, within both", -240, 0, Frames(290), false, 0, {}},
        // The mix fills a source's gap before the device takes the whole
        // mix for lost: between the two bounds only the source is mended.
        {"a source's gap", -260, 0, Frames(310), false, 0, {true, 0, Frames(260 - 15)}},
        // The device's gap, beyond the 20 ms of drift that two seconds let
        // it follow.
        {"within the device's", -310, 0, Frames(360), false, 0, {true, 0, Frames(310 - 15)}},
        {"the device's gap",
         -330,
         0,
         Frames(380),
         false,
         Frames(330 - 20),
         {true, 0, Frames(330 - 15)}},
    };
    const std::int64_t now = kEpochNs + 2000 * kMs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SoundClock clock(kRate);
        clock.Start(kEpochNs);
        clock.Took(Frames(2000) + Frames(c.aheadMs));
        clock.Delivered(now, 1); // its first sound has come
        EXPECT_EQ(clock.Allowed(now, kRing), c.allowed);
        EXPECT_EQ(clock.Rests(now), c.rests);
        const SoundClock::Mend mend = clock.MendSource(now, c.waiting);
        EXPECT_EQ(mend.step, c.mend.step);
        EXPECT_EQ(mend.leaveOut, c.mend.leaveOut);
        EXPECT_EQ(mend.fill, c.mend.fill);
        EXPECT_EQ(clock.Gap(now, 0), c.deviceGap);
    }
}

TEST(SoundClock, AFirstReadTakesTheRingOrTheTimeSinceTheStartAndAStopWaitsForWhatIsOwed) {
    SoundClock clock(kRate);
    clock.Start(kEpochNs);
    EXPECT_EQ(clock.Allowed(kEpochNs + 20 * kMs, kRing), kRing) << "the first read sets the clock";
    EXPECT_EQ(clock.Allowed(kEpochNs + 500 * kMs, kRing), Frames(500 + 50));
    EXPECT_FALSE(clock.Rests(kEpochNs + 500 * kMs));
    // Owed 100 ms: that long, and a grace of 250 ms.
    EXPECT_EQ(clock.StopDeadline(kEpochNs, Frames(100)), kEpochNs + 350 * kMs);
}
