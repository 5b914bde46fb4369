// Video Capture as a person uses it: the toolbar's button, a dragged area
// framed by green strips, Start, Pause, Start, Stop, the compressor chooser
// and the save dialog; the toolbar's enabling follows every state, and the
// movie holds the picture of the area.
#include "tests/e2e/Story.h"
#include "tests/e2e/ToolbarLooks.h"
#include "tests/vfw/MovieOracle.h"

using namespace e2e;
using testsupport::Picture;

namespace {

// Red in the high byte, blue in the low one: the order that FramePixel builds, so screen and movie
// pixels compare directly.
constexpr std::uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00;

using Enabling = std::vector<std::pair<Tool, bool>>;

// Screen Capture and Video Capture, Start, Pause, Stop.
Enabling Commands(bool capture, bool start, bool pause, bool stop) {
    // Both capture buttons share one flag, since they are expected to be enabled and disabled
    // together.
    return {{Tool::ScreenCapture, capture},
            {Tool::VideoCapture, capture},
            {Tool::Start, start},
            {Tool::Pause, pause},
            {Tool::Stop, stop}};
}

// Once an area is marked, another capture may still be chosen; from Start until Stop it may not.
// Start is enabled again in the pause, where it resumes the recording.
const Enabling kIdle = Commands(true, false, false, false);
const Enabling kArmed = Commands(true, true, false, false);
const Enabling kRecording = Commands(false, false, true, true);
const Enabling kPaused = Commands(false, true, false, true);

std::uint32_t FramePixel(const std::vector<std::uint8_t>& bgr, int width, int x, int y) {
    // Three bytes a pixel, blue first, rows from the top without padding. In a frame 160 wide,
    // pixel (3, 2) starts at byte (2 * 160 + 3) * 3 = 969.
    const std::uint8_t* p = bgr.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
    return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

class VideoCapture : public Story {
protected:
    // The four strips just outside `area`, each green inside its black border.
    void ExpectStrips(const RECT& a) {
        // Each strip is 5 pixels thick and touches the area without covering it, as right and
        // bottom are exclusive: above an area whose top is 70 it takes rows 65 to 69.
        const struct {
            const char* title;
            RECT outer;
        } strips[] = {{"capture window1", {a.left, a.top - 5, a.right, a.top}},
                      {"capture window2", {a.left, a.bottom, a.right, a.bottom + 5}},
                      {"capture window3", {a.left - 5, a.top, a.left, a.bottom}},
                      {"capture window4", {a.right, a.top, a.right + 5, a.bottom}}};
        for (const auto& s : strips) {
            const auto strip = desktop.WaitForWindow(s.title);
            ASSERT_TRUE(strip) << s.title;
            const RECT& r = strip->rect; // inside the border
            // The window's rectangle leaves out its border of one pixel, so each side is moved out
            // by one before it is compared. That leaves 3 of the 5 pixels for the green.
            EXPECT_EQ(r.left - 1, s.outer.left) << s.title;
            EXPECT_EQ(r.top - 1, s.outer.top) << s.title;
            EXPECT_EQ(r.right + 1, s.outer.right) << s.title;
            EXPECT_EQ(r.bottom + 1, s.outer.bottom) << s.title;
            // A window can be on the screen before it has painted itself, so the colour is waited
            // for.
            EXPECT_TRUE(WaitUntil([&] {
                return desktop.Screen().PixelAt((r.left + r.right) / 2, (r.top + r.bottom) / 2) ==
                       kGreen;
            })) << s.title
                << " is green";
        }
    }
};

} // namespace

TEST_F(VideoCapture, TheDraggedAreaIsRecordedThroughAPauseAndSaved) {
    // Blue covers the lower right part of the area, from pixel (80, 50) of the frame on. A movie
    // that is upside down, mirrored or has red and blue swapped would therefore not match.
    desktop.Screen().Fill(40, 40, 240, 160, kRed);
    desktop.Screen().Fill(160, 120, 120, 80, kBlue);
    // Dragged from corner to corner: 162 x 101, recorded as 160 x 100.
    const RECT area{80, 70, 242, 171};
    // Taken before the program is told to do anything, so neither the strips nor the selection can
    // be in it. It has the size of the movie, not of the dragged area.
    const Picture expected = desktop.Snapshot(RECT{80, 70, 240, 170});
    // One object for the whole story, since each state is judged by the looks learned in the
    // earlier ones. Start, learned as disabled here, must look different once the area is marked.
    ToolbarLooks looks(program);
    ASSERT_EQ(looks.Expect(kIdle), "") << "at start";

    ASSERT_TRUE(program.ClickTool(Tool::VideoCapture));
    ASSERT_TRUE(program.WaitUntilIconified()) << "the main window leaves the screen";
    // The drag must not begin before the selection window is there to receive it.
    ASSERT_TRUE(desktop.WaitForWindow("capture window"));
    ASSERT_TRUE(desktop.Drag({area.left, area.top}, {area.right, area.bottom}));
    ASSERT_TRUE(desktop.WaitUntilGone("capture window"));
    ASSERT_TRUE(program.WaitUntilRestored()) << "the main window comes back";
    ExpectStrips(area);
    ASSERT_EQ(looks.Expect(kArmed), "") << "area marked";

    ASSERT_TRUE(program.ClickTool(Tool::Start));
    ASSERT_TRUE(program.ChooseCompressor()) << "the default: lossless H.264 in RGB";
    ASSERT_EQ(looks.Expect(kRecording), "") << "recording";
    Record(1000);
    ASSERT_TRUE(program.ClickTool(Tool::Pause));
    ASSERT_EQ(looks.Expect(kPaused), "") << "paused";
    // No compressor is chosen this time: Start after a pause continues the same recording.
    ASSERT_TRUE(program.ClickTool(Tool::Start));
    ASSERT_EQ(looks.Expect(kRecording), "") << "resumed";
    Record(1000);
    ASSERT_TRUE(program.ClickTool(Tool::Stop));
    ASSERT_TRUE(program.SaveAs("story")) << "the extension comes with the program";
    const std::string movie = program.File("story.avi");
    ASSERT_TRUE(WaitUntilSaved(movie)) << program.Err();
    // A wrong toolbar is reported without ending the test, so the movie is still examined.
    EXPECT_EQ(looks.Expect(kIdle), "") << "stopped";
    EXPECT_TRUE(desktop.Viewable("capture window1").empty()) << "the strips are gone";

    ASSERT_TRUE(vfwtest::HasVideo(movie, "h264", 160, 100));
    const std::vector<std::uint8_t> frame = vfwtest::DecodeVideoFrame(movie, 0);
    // FramePixel does not check its range, so the size must be right before any pixel is read.
    ASSERT_EQ(frame.size(), 160u * 100 * 3);
    // Every third pixel both ways, 54 * 34 = 1836 in all. They must be exactly equal, which only a
    // lossless recording in RGB can satisfy.
    for (int y = 0; y < 100; y += 3)
        for (int x = 0; x < 160; x += 3)
            ASSERT_EQ(FramePixel(frame, 160, x, y), expected.At(x, y)) << x << "," << y;
}

// The name's extension chooses the kind of file in the save dialog: typed
// as .mp4, the recording is converted into an MP4 that browsers play, and
// the temporary movie goes only then.
TEST_F(VideoCapture, ANameEndingInMp4SavesAnMp4) {
    desktop.Screen().Fill(40, 40, 240, 160, kRed);
    // Already 160 x 100, so nothing is cut off here.
    const RECT area{80, 70, 240, 170};
    ToolbarLooks looks(program);
    ASSERT_TRUE(program.ClickTool(Tool::VideoCapture));
    ASSERT_TRUE(program.WaitUntilIconified());
    ASSERT_TRUE(desktop.WaitForWindow("capture window"));
    ASSERT_TRUE(desktop.Drag({area.left, area.top}, {area.right, area.bottom}));
    ASSERT_TRUE(desktop.WaitUntilGone("capture window"));
    ASSERT_TRUE(program.WaitUntilRestored());
    ExpectStrips(area);
    // Nothing is learned yet in this test, so any looks fit; the call waits until the toolbar has
    // stopped changing.
    ASSERT_EQ(looks.Expect(kArmed), "") << "area marked";
    ASSERT_TRUE(program.ClickTool(Tool::Start));
    ASSERT_TRUE(program.ChooseCompressor());
    Record(1500);
    ASSERT_TRUE(program.ClickTool(Tool::Stop));
    ASSERT_TRUE(program.SaveAs("shared.mp4"));
    const std::string movie = program.File("shared.mp4");
    ASSERT_TRUE(WaitUntilSaved(movie)) << program.Err();
    const vfwtest::ProbeResult probe = vfwtest::Probe(movie);
    ASSERT_TRUE(probe.ok) << probe.error;
    // ffprobe names a family of formats in one list, so the name is searched for and not compared
    // whole.
    EXPECT_NE(probe.format.at("format_name").find("mp4"), std::string::npos);
    EXPECT_EQ(probe.Stream("video").at("codec_name"), "h264");
    // Browsers generally play H.264 in this pixel format, unlike the RGB of the recording.
    EXPECT_EQ(probe.Stream("video").at("pix_fmt"), "yuv420p");
    // The recording ran for 1.5 seconds; 1.2 to 1.8 is accepted, as starting and stopping take
    // time of their own.
    EXPECT_NEAR(std::stod(probe.format.at("duration")), 1.5, 0.3);
    EXPECT_FALSE(std::filesystem::exists(program.File("shared.avi")));
}
