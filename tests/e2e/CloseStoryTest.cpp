// Closing the main window (Alt+F4, through the window manager): an open
// recording, running or paused, goes through its save step first; then the
// program ends with status 0. The movie lasts the time recorded: neither
// the pause nor the time the save dialog stays open is in it.
#include "tests/e2e/Story.h"
#include "tests/e2e/ToolbarLooks.h"
#include "tests/vfw/MovieOracle.h"

#include <chrono>
#include <filesystem>
#include <thread>

using namespace e2e;
using testsupport::Picture;

namespace {

// Runs one story three times, with no recording, a running one and a paused one, and closes the
// program in each. The fixture helper brings the program to a running recording, checking the
// toolbar at each stage, and the test body then pauses if asked, sends the close key and saves.
// Clock readings taken on the way serve afterwards as upper limits for the length of the saved
// movie, whose first frame is also compared with the colour painted on the screen.
constexpr std::uint32_t kRed = 0xFF0000;

// paused counts only together with recording: the pause click needs a recording to act on.
struct Closing {
    const char* name;
    bool recording;
    bool paused;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Closing;
// failures then print the name.
void PrintTo(const Closing& closing, std::ostream* os) {
    *os << closing.name;
}

const Closing kClosings[] = {
    {"WithNothingOpen", false, false},
    {"WhileRecording", true, false},
    {"WhilePaused", true, true},
};

class Close : public Story, public ::testing::WithParamInterface<Closing> {
protected:
    // Video Capture over a red area, Start with uncompressed frames.
    void StartRecording(ToolbarLooks& looks) {
        ASSERT_EQ(looks.Expect({{Tool::Start, false}, {Tool::Pause, false}, {Tool::Stop, false}}),
                  "");
        ASSERT_TRUE(program.ClickTool(Tool::VideoCapture));
        ASSERT_TRUE(program.WaitUntilIconified());
        ASSERT_TRUE(desktop.WaitForWindow("capture window"));
        // 100 by 80 pixels, the size the movie is checked for, and well inside the red that covers
        // x 40 to 239 and y 40 to 199.
        ASSERT_TRUE(desktop.Drag(POINT{60, 60}, POINT{160, 140}));
        ASSERT_TRUE(program.WaitUntilRestored());
        ASSERT_EQ(looks.Expect({{Tool::Start, true}, {Tool::Pause, false}, {Tool::Stop, false}}),
                  "");
        ASSERT_TRUE(program.ClickTool(Tool::Start));
        ASSERT_TRUE(program.ChooseCompressor("Home")) << "the first: full frames";
        ASSERT_EQ(looks.Expect({{Tool::Start, false}, {Tool::Pause, true}, {Tool::Stop, true}}),
                  "");
    }
};

} // namespace

TEST_P(Close, OpenRecordingsAreSavedFirstThenTheProgramEnds) {
    const Closing& closing = GetParam();
    desktop.Screen().Fill(40, 40, 200, 160, kRed);
    ToolbarLooks looks(program);
    // Read before the area is chosen, so the limits below include the set-up time and lie above
    // the true recording time.
    const auto started = std::chrono::steady_clock::now();
    if (closing.recording) {
        StartRecording(looks);
        // A failed ASSERT in StartRecording leaves only that helper, so the test has to stop
        // itself here.
        if (HasFatalFailure())
            return;
        Record(800);
    }
    double untilPause = 0;
    if (closing.paused) {
        ASSERT_TRUE(program.ClickTool(Tool::Pause));
        untilPause =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        ASSERT_EQ(looks.Expect({{Tool::Start, true}, {Tool::Pause, false}, {Tool::Stop, true}}),
                  "");
    }

    // Must be read before the close key, or the time in the save dialog would count as allowed.
    const double recorded =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(program.KeysToMain("alt+F4"));
    if (closing.recording) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // a person reads the dialog
        ASSERT_TRUE(program.SaveAs("closing")) << "the save dialog comes first";
    }
    // The exit comes first: the folder and the movie are examined once the program has finished
    // with them.
    EXPECT_EQ(program.WaitForExit(), 0) << program.Err();
    EXPECT_TRUE(std::filesystem::is_empty(program.TempFolder())) << "no temporary movie is left";
    if (!closing.recording) {
        EXPECT_FALSE(std::filesystem::exists(program.File("closing.avi")));
        return;
    }

    const std::string movie = program.File("closing.avi");
    ASSERT_TRUE(vfwtest::HasVideo(movie, "rawvideo", 100, 80));
    const double duration = std::stod(vfwtest::Probe(movie).Stream("video").at("duration"));
    EXPECT_LT(duration, recorded + 0.2) << "the save dialog's time is not recorded";
    if (closing.paused) {
        EXPECT_LT(duration, untilPause + 0.2) << "the pause is not recorded";
    }
    const std::vector<std::uint8_t> frame = vfwtest::DecodeVideoFrame(movie, 0);
    ASSERT_EQ(frame.size(), 100u * 80 * 3);
    // Pixels are three bytes, blue first: 0, 0, 255 becomes 0xFF0000.
    for (std::size_t i = 0; i < frame.size(); i += 3)
        ASSERT_EQ(std::uint32_t(frame[i + 2]) << 16 | std::uint32_t(frame[i + 1]) << 8 | frame[i],
                  kRed);
}

INSTANTIATE_TEST_SUITE_P(EachState, Close, ::testing::ValuesIn(kClosings),
                         [](const auto& test) { return std::string(test.param.name); });
