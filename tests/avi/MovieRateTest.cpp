// The rate a recording is saved with: frames over the time recorded, and
// with sound the sound card's clock as the master, whatever the ticks say.
#include "avi/MovieRate.h"

#include <gtest/gtest.h>

namespace {

struct RateCase {
    const char* name;
    std::uint64_t frames, recordMs, soundSamples, samplesPerSec;
    DWORD num, den;
};

void PrintTo(const RateCase& c, std::ostream* os) {
    *os << c.name;
}

const RateCase kCases[] = {
    {"TicksWithoutSound", 150, 10000, 0, 0, 15, 1},
    {"TicksAsAnExactFraction", 203, 13537, 0, 0, 203000, 13537},
    // The sound card's clock runs a little slow against the ticks: the
    // picture follows the sound, so both end together.
    {"SoundIsTheMaster", 150, 10000, 479520, 48000, 5000, 333},
    // Far apart, as before a pause at the stop was left out: still the sound.
    {"SoundEvenFarFromTheTicks", 15, 2690, 48000, 48000, 15, 1},
    {"NoFrames", 0, 10000, 48000, 48000, 1, 1},
};

class MovieRate : public ::testing::TestWithParam<RateCase> {};

} // namespace

TEST_P(MovieRate, IsFramesOverTheRecordingsOwnClock) {
    const RateCase& c = GetParam();
    bool known = false;
    const vistrel::Fraction rate =
        vistrel::MovieRate(c.frames, c.recordMs, c.soundSamples, c.samplesPerSec, known);
    EXPECT_TRUE(known);
    EXPECT_EQ(rate.num, c.num);
    EXPECT_EQ(rate.den, c.den);
}

INSTANTIATE_TEST_SUITE_P(Cases, MovieRate, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(MovieRateWithoutTime, StoppedWithinAMillisecondSaysNothing) {
    bool known = true;
    vistrel::MovieRate(20, 0, 0, 0, known);
    EXPECT_FALSE(known) << "the nominal rate stays";
}

namespace {

struct CutOffCase {
    const char* name;
    std::uint64_t frames, framesBeforeSoundEnd, soundSamples;
    DWORD num, den;
    std::uint64_t soundLasting;
};

void PrintTo(const CutOffCase& c, std::ostream* os) {
    *os << c.name;
}

// At 48000 Hz, the pace it noted being 16 frames a second.
const CutOffCase kCutOff[] = {
    {"WithoutSoundAtItsPace", 45, 0, 0, 16, 1, 0},
    // Cut off just after a buffer of sound was handed over: as at a stop.
    {"SoundToTheEnd", 46, 46, 144000, 46, 3, 144000},
    // The last 0.6 s of sound was still in the device: the frames written
    // before the last sound give the pace, silence the rest of the sound.
    {"LastSoundStillInTheDevice", 39, 30, 96000, 15, 1, 124800},
    {"SoundBeforeAnyFrame", 32, 0, 48000, 16, 1, 96000},
    // Not the order a recording writes in: the pace it noted stands.
    {"OrderOfNoRecording", 45, 2, 96000, 16, 1, 135000},
};

class CutOffTiming : public ::testing::TestWithParam<CutOffCase> {};

} // namespace

TEST_P(CutOffTiming, EndsPictureAndSoundTogether) {
    const CutOffCase& c = GetParam();
    const vistrel::CutOffTiming t = vistrel::CutOffMovieTiming(
        c.frames, c.framesBeforeSoundEnd, c.soundSamples, 48000, vistrel::Fraction{16, 1});
    EXPECT_EQ(t.rate.num, c.num);
    EXPECT_EQ(t.rate.den, c.den);
    EXPECT_EQ(t.soundSamples, c.soundLasting);
}

INSTANTIATE_TEST_SUITE_P(Cases, CutOffTiming, ::testing::ValuesIn(kCutOff),
                         [](const auto& test) { return std::string(test.param.name); });
