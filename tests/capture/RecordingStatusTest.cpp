// What the status says of a running recording as its seconds go by: the
// rate reached, over its last seconds, only when frames fall short of a
// picture of their own.
#include "capture/RecordingStatus.h"
#include "capture/CaptureVideo.h"

#include <gtest/gtest.h>

namespace {

struct RateCase {
    const char* name;
    int missedPerSecond; // of the 15 frames of each second
    int seconds;         // recorded when the status is read
    bool paused;
    const char* shown; // what follows the size, and the time in the caption
};

void PrintTo(const RateCase& c, std::ostream* os) {
    *os << c.name;
}

const RateCase kCases[] = {
    {"EveryPictureTaken", 0, 6, false, ""},
    {"HalfOfThemMissed", 7, 6, false, ", 8.0 fps"},
    {"OneInFifteenMissed", 1, 6, false, ", 14.0 fps"},
    {"NotJudgedInTheFirstSecond", 7, 1, false, ""},
    {"JudgedFromTheSecondOn", 7, 2, false, ", 8.0 fps"},
    {"NotWhilePaused", 7, 6, true, ""},
};

class RateShown : public testing::TestWithParam<RateCase> {};

TEST_P(RateShown, AfterTheSizeAndTheTime) {
    const RateCase& c = GetParam();
    CCaptureVideo s;
    s.m_aviGenerator.SetFrameRate(15);
    s.m_bCapturing = 1;
    RecordingStatus status;
    // Each second as the frame pump would have left it, the status looked
    // at once a second as the view does: 10 ms into the first second, half
    // a second into the later ones. The clock runs on between setting the
    // time and the look (under load by more than the millisecond it
    // counts), so no two looks may lie exactly the two seconds apart after
    // which the rate is judged.
    for (int second = 0; second <= c.seconds; ++second) {
        s.m_aviGenerator.m_dwRecordTime =
            GetTickCount() - DWORD(second) * 1000 - (second == 0 ? 10 : 500);
        s.m_aviGenerator.m_lFrame = 15 * second;
        s.m_lMissedFrames = c.missedPerSecond * second;
        ASSERT_TRUE(status.Due(s));
    }
    if (c.paused) {
        s.m_dwPauseTick = GetTickCount();
        s.m_aviGenerator.m_dwRecordTime = s.m_dwPauseTick - DWORD(c.seconds) * 1000 - 10;
        s.m_bPaused = 1;
        ASSERT_TRUE(status.Due(s));
    }
    const std::string time =
        std::string(c.paused ? "Paused" : "Recording") + " 0:00:0" + std::to_string(c.seconds);
    EXPECT_EQ(status.Text(s), time + ", 0 KB" + c.shown);
    EXPECT_EQ(status.State(s), time + c.shown);
    s.m_bCapturing = 0;
}

INSTANTIATE_TEST_SUITE_P(Each, RateShown, testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace

// What a recording that has ended says of its rate over the whole of it:
// nothing while at most one frame in thirty went without a picture.
TEST(WholeShortfall, SaysTheRateReachedOnlyWhenShortOfIt) {
    struct Case {
        LONG frames, missed;
        const char* said;
    } const cases[] = {
        {150, 0, ""},
        {150, 5, ""},
        {150, 6, "14.4 of its 15 frames a second"},
        {150, 80, "7.0 of its 15 frames a second"},
        {0, 0, ""},
    };
    for (const Case& c : cases) {
        CCaptureVideo s;
        s.m_aviGenerator.SetFrameRate(15);
        s.m_aviGenerator.m_lFrame = c.frames;
        s.m_lMissedFrames = c.missed;
        EXPECT_EQ(RecordingStatus::WholeShortfall(s), c.said) << c.frames << " " << c.missed;
    }
}
