// A source of a mix whose clock runs off the system's is held where it
// settled by single frames, spread thinly; one on time is left alone.
#include "platform/wavein/DriftKeeper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

using platform::wavein::DriftKeeper;

namespace {

constexpr std::int64_t kRate = 48000;

struct Held {
    std::int64_t leftOut = 0, repeated = 0;
    std::int64_t mostInASecond = 0;   // frames changed within one second at most
    std::int64_t least = 0, most = 0; // how far it lay from where it settled, after settling
};

// An hour of a source `ppm` fast that the mix reads every 10 ms, its sound
// coming in blocks of 20 ms that arrive up to 5 ms late, 50 ms behind.
Held Hour(double ppm) {
    const std::int64_t latency = 2400;
    DriftKeeper keeper(kRate);
    std::mt19937 jitter(7);
    std::uniform_int_distribution<std::int64_t> late(0, 240);
    Held run;
    std::int64_t second = 0, secondStart = 0, settledAt = 0;
    std::int64_t delivered = 0, arrivedUpTo = 0;
    for (std::int64_t clock = 480; clock <= 3600 * kRate; clock += 480) {
        // What the source's clock has made, in whole blocks of 960 frames,
        // each a little late.
        const auto due = std::int64_t(double(clock - latency) * (1 + ppm / 1e6)) - late(jitter);
        while (arrivedUpTo + 960 <= due)
            arrivedUpTo += 960;
        delivered = std::max(delivered, arrivedUpTo);
        const std::int64_t queued = delivered - run.leftOut + run.repeated;
        const std::int64_t ahead = queued - clock;
        const std::int64_t change = keeper.Change(ahead, std::uint64_t(clock), 480);
        (change > 0 ? run.leftOut : run.repeated) += std::llabs(change);
        EXPECT_LE(std::llabs(change), 2) << "at " << clock / kRate << " s";
        if (clock - secondStart >= kRate) {
            run.mostInASecond = std::max(run.mostInASecond, second);
            second = 0, secondStart = clock;
        }
        second += std::llabs(change);
        if (clock == 5 * kRate)
            settledAt = ahead;
        if (clock > 5 * kRate) {
            run.least = std::min(run.least, ahead - settledAt);
            run.most = std::max(run.most, ahead - settledAt);
        }
    }
    return run;
}

} // namespace

TEST(DriftKeeper, AClockOffByTensOfPpmIsFollowedThinlyAndOneOnTimeIsLeftAlone) {
    const struct {
        double ppm;
        std::int64_t leftOut, repeated; // what an hour of that clock makes, about
    } cases[] = {{0, 0, 0}, {89, 15379, 0}, {-89, 0, 15379}, {200, 34560, 0}, {-200, 0, 34560}};
    for (const auto& c : cases) {
        const Held run = Hour(c.ppm);
        SCOPED_TRACE(testing::Message() << c.ppm << " ppm");
        // All of the clock's difference, within the sound the source may stray by.
        EXPECT_NEAR(double(run.leftOut), double(c.leftOut), 960 + 1);
        EXPECT_NEAR(double(run.repeated), double(c.repeated), 960 + 1);
        // A frame now and then, never a step: one in 4096, and two saved up.
        EXPECT_LE(run.mostInASecond, 14);
        // Held within 10 ms of where it settled, and the 20 ms its blocks
        // and their lateness move it by.
        EXPECT_GE(run.least, -(480 + 960 + 240 + 12));
        EXPECT_LE(run.most, 480 + 960 + 240 + 12);
    }
}

TEST(DriftKeeper, AfterARestartTheNewPlaceIsHeld) {
    DriftKeeper keeper(kRate);
    std::int64_t changed = 0;
    // Settled 50 ms behind, then moved at once to 15 ms ahead by the mix.
    for (std::int64_t clock = 480; clock <= 60 * kRate; clock += 480)
        changed += keeper.Change(clock < 30 * kRate ? -2400 : 720, std::uint64_t(clock), 480);
    EXPECT_GT(changed, 0) << "a place 65 ms ahead of the settled one is left out";
    keeper.Restart();
    changed = 0;
    for (std::int64_t clock = 60 * kRate; clock <= 120 * kRate; clock += 480)
        changed += std::llabs(keeper.Change(720, std::uint64_t(clock), 480));
    EXPECT_EQ(changed, 0);
}
