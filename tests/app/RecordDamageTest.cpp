// `vistrel --record` of a screen that changes little, through the real
// binary: a tick at which nothing changed in the area is a repeat of the
// picture before (a chunk of length zero, never a key frame), and a small
// change is grabbed where it lies into the picture held from before. The
// movies keep their time and show what the screen showed, as ffprobe,
// ffmpeg and GStreamer read them.
#include "tests/app/BinaryTest.h"
#include "tests/support/XvfbServer.h"
#include "tests/vfw/MovieOracle.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

using namespace testsupport;

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF, kRed = 0xFF0000, kBlue = 0x0000FF, kYellow = 0xFFFF00;
constexpr double kTicksPerSecond = 1000.0 / 67;

using Clock = std::chrono::steady_clock;

void SleepUntil(Clock::time_point start, int ms) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(ms));
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Decoded frame `index` of `width` x `height` (BGR, top row first) as a picture.
Picture FrameOf(const std::vector<std::uint8_t>& frames, std::size_t index, int width, int height) {
    Picture p{width, height, {}};
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* bgr = frames.data() + (index * pixels + i) * 3;
        p.rgb.push_back(std::uint32_t(bgr[2]) << 16 | std::uint32_t(bgr[1]) << 8 | bgr[0]);
    }
    return p;
}

// Which of white, red and blue the middle of a picture comes closest to
// (lossy codecs come close, not exact).
std::uint32_t ColourOf(const Picture& p) {
    const std::uint32_t rgb = p.At(p.width / 2, p.height / 2);
    std::uint32_t best = 0;
    int bestDistance = 1 << 30;
    for (const std::uint32_t c : {kWhite, kRed, kBlue}) {
        int d = 0;
        for (const int shift : {16, 8, 0}) {
            const int delta = int(rgb >> shift & 0xFF) - int(c >> shift & 0xFF);
            d += delta * delta;
        }
        if (d < bestDistance)
            best = c, bestDistance = d;
    }
    return best;
}

// The indices of the chunks that hold a picture.
std::vector<std::int64_t> Pictures(const std::vector<vfwtest::IndexedChunk>& index) {
    std::vector<std::int64_t> whole;
    for (std::size_t i = 0; i < index.size(); ++i)
        if (index[i].size > 0)
            whole.push_back(std::int64_t(i));
    return whole;
}

// Of chunks [from, to), those of length zero.
std::size_t EmptyChunks(const std::vector<vfwtest::IndexedChunk>& index, std::size_t from,
                        std::size_t to) {
    std::size_t empty = 0;
    for (std::size_t i = from; i < to && i < index.size(); ++i)
        empty += index[i].size == 0;
    return empty;
}

// The pictures of a movie as each reader finds them: the chunks that hold
// one (the first a key frame, no empty one marked key), ffmpeg's frame
// times and GStreamer's buffers at the same ticks.
struct ReadMovie {
    std::vector<vfwtest::IndexedChunk> index;
    std::vector<std::int64_t> whole;
    std::vector<std::uint8_t> decoded;
    double rate = 0;
};

ReadMovie Read(const std::string& movie) {
    ReadMovie m;
    const vfwtest::ProbeResult probe = vfwtest::Probe(movie);
    EXPECT_TRUE(probe.ok) << probe.error;
    if (!probe.ok)
        return m;
    const vfwtest::Fields video = probe.Stream("video");
    const double frames = std::stod(video.at("nb_frames"));
    m.rate = frames / std::stod(video.at("duration"));
    EXPECT_NEAR(m.rate, kTicksPerSecond, 0.25);
    m.index = vfwtest::GstIndex(movie, 0);
    EXPECT_EQ(m.index.size(), std::size_t(frames)) << "every tick is a chunk";
    EXPECT_TRUE(!m.index.empty() && m.index[0].key && m.index[0].size > 0)
        << "the first frame is whole";
    for (std::size_t i = 0; i < m.index.size(); ++i)
        EXPECT_TRUE(m.index[i].size > 0 || !m.index[i].key)
            << "an empty chunk at " << i << " is marked a key frame";
    m.whole = Pictures(m.index);
    EXPECT_EQ(vfwtest::DecodedFrameTimes(movie), m.whole);
    const vfwtest::DemuxResult gst = vfwtest::GstDemux(movie, "video_0", 0);
    EXPECT_TRUE(gst.ok) << gst.error;
    EXPECT_EQ(gst.pts.size(), m.whole.size());
    for (std::size_t i = 0; i < m.whole.size() && i < gst.pts.size(); ++i)
        EXPECT_NEAR(gst.pts[i], double(m.whole[i]) / m.rate, 0.002) << "picture " << i;
    m.decoded = vfwtest::DecodeVideo(movie);
    return m;
}

// The screen's schedule in the still tests: white, a red flash, white again.
constexpr int kFlashAtMs = 3500, kFlashMs = 600;
constexpr int kWidth = 160, kHeight = 120;

class RecordDamage : public BinaryTest {
protected:
    void SetUp() override {
        BinaryTest::SetUp();
        screen->Fill(0, 0, 640, 480, kWhite);
        screen->MovePointer(600, 450); // out of the areas
    }

    // White until the flash, red for its length, white again; returns when
    // (seconds after `start`) the flash began.
    double Flash(Clock::time_point start) {
        SleepUntil(start, kFlashAtMs);
        screen->Refill(kRed);
        const double at = SecondsSince(start);
        SleepUntil(start, kFlashAtMs + kFlashMs);
        screen->Refill(kWhite);
        return at;
    }

    // The movie of a still area with a flash: the still ticks are repeats,
    // the flash is where and as long as it was, the pictures are the screen's.
    static void ExpectStillWithFlash(const std::string& movie, double flashAt, std::size_t ticks) {
        const ReadMovie m = Read(movie);
        ASSERT_FALSE(m.whole.empty());
        ASSERT_EQ(m.decoded.size(), m.whole.size() * kWidth * kHeight * 3);
        ASSERT_GE(m.index.size(), ticks) << "the movie holds every tick recorded";
        // The colour each tick shows: its own picture's, or the one before.
        std::vector<std::uint32_t> shown(m.index.size(), 0);
        for (std::size_t p = 0, tick = 0; tick < shown.size(); ++tick) {
            while (p + 1 < m.whole.size() && std::size_t(m.whole[p + 1]) <= tick)
                ++p;
            shown[tick] = ColourOf(FrameOf(m.decoded, p, kWidth, kHeight));
        }
        std::size_t red = 0;
        while (red < shown.size() && shown[red] != kRed)
            ++red;
        ASSERT_LT(red, shown.size()) << "the flash is in the movie";
        std::size_t white = red;
        while (white < shown.size() && shown[white] == kRed)
            ++white;
        ASSERT_LT(white, shown.size()) << "white again after the flash";
        for (std::size_t tick = white; tick < shown.size(); ++tick)
            ASSERT_EQ(shown[tick], kWhite) << "one flash, at tick " << tick;
        // The flash at its time and for its length, to about a tick (the
        // start is known from outside only to the moment it is said).
        EXPECT_NEAR(double(red) / m.rate, flashAt, 0.25);
        EXPECT_NEAR(double(white - red) / m.rate, kFlashMs / 1000.0, 2.5 / kTicksPerSecond);
        // The still stretches, before and after, are repeats: nothing there
        // was compressed.
        const std::size_t before = red > 2 ? red - 2 : 0;
        EXPECT_GE(EmptyChunks(m.index, 2, before), (before - 2) * 9 / 10)
            << "of " << before - 2 << " still ticks before the flash";
        EXPECT_GE(EmptyChunks(m.index, white + 2, shown.size()),
                  (shown.size() - white - 2) * 9 / 10)
            << "of " << shown.size() - white - 2 << " still ticks after it";
    }
};

class StillArea : public RecordDamage, public ::testing::WithParamInterface<const char*> {};

} // namespace

TEST_P(StillArea, StillTicksAreRepeatsAndTheFlashKeepsItsTime) {
    const std::string movie = out.File("still.avi");
    auto vistrel = Start(
        {"--record", movie, "--area", "0,0,160,120", "--seconds", "7", "--codec", GetParam()});
    ASSERT_TRUE(vistrel->WaitForErr("vistrel: recording", 20000)) << vistrel->Err();
    const double flashAt = Flash(Clock::now());
    ASSERT_EQ(vistrel->Wait(30000), 0) << vistrel->Err();
    ExpectStillWithFlash(movie, flashAt, std::size_t(7 * kTicksPerSecond) - 1);
}

INSTANTIATE_TEST_SUITE_P(EachCodec, StillArea, ::testing::Values("h264rgb", "h264", "dib"),
                         [](const auto& test) { return std::string(test.param); });

// Killed two seconds after the flash: the temporary movie as its last
// checkpoint left it, and the movie --recover saves, keep the repeats.
TEST_F(RecordDamage, AKilledRecordingsRepeatsAreRecoveredAsRepeats) {
    auto vistrel = Start({"--record", out.File("never.avi"), "--area", "0,0,160,120", "--seconds",
                          "60", "--codec", "h264rgb"});
    ASSERT_TRUE(vistrel->WaitForErr("vistrel: recording", 20000)) << vistrel->Err();
    const Clock::time_point start = Clock::now();
    const double flashAt = Flash(start);
    SleepUntil(start, kFlashAtMs + kFlashMs + 3500); // a checkpoint or two
    vistrel->Signal(SIGKILL);
    vistrel->Wait(5000);

    auto recover = Start({"--recover", out.Path()});
    ASSERT_EQ(recover->Wait(30000), 0) << recover->Err();
    const std::string movie = recover->Out().substr(0, recover->Out().find('\n'));
    ExpectStillWithFlash(movie, flashAt, std::size_t(5 * kTicksPerSecond));
}

namespace {

struct Small {
    const char* codec;
    bool pointer; // the pointer moves and is drawn in; else rectangles appear
};

void PrintTo(const Small& s, std::ostream* os) {
    *os << s.codec << (s.pointer ? " pointer" : " rectangles");
}

class SmallChanges : public RecordDamage, public ::testing::WithParamInterface<Small> {};

constexpr int kSteps = 10;
constexpr int kStepMs = 250;
constexpr int kAreaWidth = 320, kAreaHeight = 240;

// Every picture of a lossless movie of the area is one of the screen's
// `states`, in their order, and the last is the last.
void ExpectPicturesInOrder(const ReadMovie& m, const std::vector<Picture>& states) {
    ASSERT_EQ(m.decoded.size(), m.whole.size() * kAreaWidth * kAreaHeight * 3);
    std::size_t state = 0;
    for (std::size_t p = 0; p < m.whole.size(); ++p) {
        const Picture frame = FrameOf(m.decoded, p, kAreaWidth, kAreaHeight);
        while (state < states.size() && frame.rgb != states[state].rgb)
            ++state;
        ASSERT_LT(state, states.size()) << "picture " << p << " (tick " << m.whole[p]
                                        << ") is none the screen showed after the one before";
    }
    EXPECT_EQ(state, states.size() - 1) << "the last picture is the screen at the end";
}

// Step `step` of the rectangles: corners and edges of the area, and places between.
void DrawRectangle(TestScreen& screen, int step) {
    const int x = step % 3 == 0 ? 0 : step % 3 == 1 ? kAreaWidth - 10 : 37 * step;
    const int y = step % 2 == 0 ? kAreaHeight - 6 : 23 * step;
    screen.Fill(x, y, 10, 6, 0x102030u * std::uint32_t(step));
}

} // namespace

// Small rectangles drawn one by one all over the area (its edges too), or
// the pointer moved over it in steps: every picture of a lossless movie is
// the screen at one of the steps, in their order, and the last is the last.
// A part grabbed in the wrong place, missed, a pointer left behind, or
// rows that x264 was told stayed as they were when they did not, shows as
// a picture the screen never showed.
TEST_P(SmallChanges, EveryPictureIsTheScreenAtAStep) {
    const Small& param = GetParam();
    const auto pointerAt = [](int step) { return std::pair{20 + 29 * step, 15 + 21 * step}; };
    if (param.pointer) {
        screen->SetPointer(16, 5, 7, kBlue, kYellow);
        screen->MovePointer(pointerAt(0).first, pointerAt(0).second);
    }
    std::vector<Picture> states{screen->Snapshot(0, 0, kAreaWidth, kAreaHeight)};
    const auto place = [&](Picture& p) {
        // The pointer is in the movie, not on the screen's pixels.
        if (!param.pointer)
            return;
        const auto [x, y] = pointerAt(int(states.size()) - 1);
        for (int dy = 0; dy < 16; ++dy)
            for (int dx = 0; dx < 16; ++dx)
                if (x - 5 + dx >= 0 && x - 5 + dx < kAreaWidth && y - 7 + dy < kAreaHeight)
                    p.rgb[std::size_t(y - 7 + dy) * kAreaWidth + std::size_t(x - 5 + dx)] =
                        dx == 5 && dy == 7 ? kYellow : kBlue;
    };
    place(states[0]);
    const std::string movie = out.File("small.avi");
    std::vector<std::string> args{"--record",  movie, "--area",  "0,0,320,240",
                                  "--seconds", "5",   "--codec", param.codec};
    if (param.pointer)
        args.push_back("--cursor");
    auto vistrel = Start(args);
    ASSERT_TRUE(vistrel->WaitForErr("vistrel: recording", 20000)) << vistrel->Err();
    const Clock::time_point start = Clock::now();
    for (int step = 1; step < kSteps; ++step) {
        SleepUntil(start, 500 + step * kStepMs);
        if (param.pointer) {
            screen->MovePointer(pointerAt(step).first, pointerAt(step).second);
        } else {
            DrawRectangle(*screen, step);
        }
        states.push_back(screen->Snapshot(0, 0, kAreaWidth, kAreaHeight));
        place(states.back());
    }
    ASSERT_EQ(vistrel->Wait(30000), 0) << vistrel->Err();

    const ReadMovie m = Read(movie);
    ExpectPicturesInOrder(m, states);
    // Between the steps nothing changed: most ticks are repeats.
    EXPECT_GE(EmptyChunks(m.index, 0, m.index.size()), m.index.size() / 2);
}

INSTANTIATE_TEST_SUITE_P(EachChange, SmallChanges,
                         ::testing::Values(Small{"ffvhuff", false}, Small{"dib", false},
                                           Small{"h264rgb", false}, Small{"ffvhuff", true},
                                           Small{"dib", true}, Small{"h264rgb", true}),
                         [](const auto& test) {
                             return std::string(test.param.codec) +
                                    (test.param.pointer ? "Pointer" : "Rectangles");
                         });

namespace {

struct Server {
    const char* name;
    bool sharedMemory;
    bool damage;
};

void PrintTo(const Server& s, std::ostream* os) {
    *os << s.name;
}

class OtherServer : public BinaryTest, public ::testing::WithParamInterface<Server> {};

} // namespace

// A server without Damage cannot tell what changed: every tick is grabbed
// whole, as it always was. Without shared memory the parts that changed
// come through plain image requests, into the same places.
TEST_P(OtherServer, SmallChangesAreRecordedAsTheScreenShowedThem) {
    const Server& param = GetParam();
    XvfbServer server(XvfbOptions{640, 480, 24, param.sharedMemory, param.damage});
    ASSERT_TRUE(server.Running()) << server.Error();
    TestScreen other(server.Name());
    ASSERT_TRUE(other.Ok());
    other.Fill(0, 0, 640, 480, kWhite);
    other.MovePointer(600, 450);
    std::vector<Picture> states{other.Snapshot(0, 0, kAreaWidth, kAreaHeight)};
    const std::string movie = out.File("other.avi");
    auto vistrel =
        Start({"--record", movie, "--area", "0,0,320,240", "--seconds", "3", "--codec", "ffvhuff"},
              {{"DISPLAY", server.Name()}});
    ASSERT_TRUE(vistrel->WaitForErr("vistrel: recording", 20000)) << vistrel->Err();
    const Clock::time_point start = Clock::now();
    for (int step = 1; step < 6; ++step) {
        SleepUntil(start, 300 + step * kStepMs);
        DrawRectangle(other, step);
        states.push_back(other.Snapshot(0, 0, kAreaWidth, kAreaHeight));
    }
    ASSERT_EQ(vistrel->Wait(30000), 0) << vistrel->Err();

    const ReadMovie m = Read(movie);
    ExpectPicturesInOrder(m, states);
    const std::size_t empty = EmptyChunks(m.index, 0, m.index.size());
    if (param.damage)
        EXPECT_GE(empty, m.index.size() / 2) << "most ticks are repeats";
    else
        EXPECT_EQ(empty, 0u) << "every tick is grabbed whole";
}

INSTANTIATE_TEST_SUITE_P(EachServer, OtherServer,
                         ::testing::Values(Server{"WithoutDamage", true, false},
                                           Server{"WithoutSharedMemory", false, true}),
                         [](const auto& test) { return std::string(test.param.name); });
