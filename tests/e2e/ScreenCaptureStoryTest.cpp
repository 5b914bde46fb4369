// Screen Capture in each mode of the settings, as a person uses it: the mode
// chosen in the dialog, the toolbar's button, a click, a drag or a window
// picked; the picture shown in the view and scrollable, and saved with
// Ctrl+S as a BMP file that ImageMagick reads.
#include "tests/e2e/SettingsDialog.h"
#include "tests/e2e/Story.h"

using namespace e2e;
using testsupport::Picture;

namespace {

constexpr std::uint32_t kRed = 0xFF0000, kBlue = 0x0000FF;
constexpr RECT kRedArea{40, 60, 240, 200};
constexpr RECT kBlueWindow{100, 420, 260, 540};

POINT Centre(const RECT& r) {
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

struct Mode {
    const char* name;
    int radio;
    int width, height; // of the picture
};

void PrintTo(const Mode& mode, std::ostream* os) {
    *os << mode.name;
}

const Mode kModes[] = {
    {"WholeScreen", kIdFullScreen, Desktop::kWidth, Desktop::kHeight},
    // Dragged from (60, 80) to (180, 180): left and top move in by one.
    {"Area", kIdArea, 119, 99},
    {"Window", kIdWindow, 160, 120},
};

class ScreenCapture : public Story, public ::testing::WithParamInterface<Mode> {
protected:
    void SetUp() override {
        Story::SetUp();
        if (HasFatalFailure())
            return;
        desktop.Screen().Fill(kRedArea.left, kRedArea.top, kRedArea.right - kRedArea.left,
                              kRedArea.bottom - kRedArea.top, kRed);
        desktop.Screen().Fill(kBlueWindow.left, kBlueWindow.top,
                              kBlueWindow.right - kBlueWindow.left,
                              kBlueWindow.bottom - kBlueWindow.top, kBlue);
    }

    void Select(int radio) {
        auto dialog = SettingsDialog::Open(program);
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(dialog->Click(radio));
        ASSERT_TRUE(dialog->CloseWithButton(kIdOk));
    }

    void Pick(int radio) {
        switch (radio) {
        case kIdFullScreen:
            ASSERT_TRUE(desktop.Click(POINT{700, 900}));
            break;
        case kIdArea:
            ASSERT_TRUE(desktop.Drag(POINT{60, 80}, POINT{180, 180}));
            break;
        default: {
            // The window under the pointer is tracked as it moves.
            const POINT c = Centre(kBlueWindow);
            ASSERT_TRUE(desktop.MoveTo(POINT{c.x - 5, c.y}));
            ASSERT_TRUE(desktop.Click(c));
        }
        }
    }

    // The view shows the picture's top-left part from its own top-left corner,
    // after scrolling `dy` rows down.
    bool ViewShows(const Picture& picture, int dy) {
        const RECT& v = program.View();
        const int w = std::min(300, picture.width), h = std::min(300, picture.height - dy);
        const Picture shown = desktop.Snapshot(RECT{v.left, v.top, v.left + w, v.top + h});
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (shown.At(x, y) != picture.At(x, y + dy))
                    return false;
        return true;
    }

    // Rows the view has scrolled down by, found by where the picture fits.
    int ScrolledBy(const Picture& picture) {
        for (int dy = 1; dy < 400; ++dy)
            if (ViewShows(picture, dy))
                return dy;
        return 0;
    }
};

} // namespace

TEST_P(ScreenCapture, ThePictureIsShownAndSavedAsABmpFile) {
    const Mode& mode = GetParam();
    Select(mode.radio);
    ASSERT_TRUE(program.ClickTool(Tool::ScreenCapture));
    ASSERT_TRUE(program.WaitUntilIconified()) << "the main window leaves the screen";
    ASSERT_TRUE(desktop.WaitForWindow("capture window"));
    Pick(mode.radio);
    ASSERT_TRUE(desktop.WaitUntilGone("capture window"));
    ASSERT_TRUE(program.WaitUntilRestored()) << "the main window comes back";

    ASSERT_TRUE(program.KeysToMain("ctrl+s"));
    ASSERT_TRUE(program.SaveAs("shot")) << "the extension comes with the program";
    std::optional<Picture> saved;
    ASSERT_TRUE(WaitUntil([&] {
        saved = testsupport::ReadWithImageMagick(program.File("shot.bmp"));
        return saved.has_value();
    })) << program.Err();
    ASSERT_EQ(saved->width, mode.width);
    ASSERT_EQ(saved->height, mode.height);

    if (mode.radio == kIdFullScreen) {
        EXPECT_EQ(saved->At(Centre(kRedArea).x, Centre(kRedArea).y), kRed);
        EXPECT_EQ(saved->At(Centre(kBlueWindow).x, Centre(kBlueWindow).y), kBlue);
        // The main window had left the screen: where it stands, the picture
        // shows the empty screen.
        const std::uint32_t empty = saved->At(Desktop::kWidth - 20, 20);
        const RECT& m = program.Main().rect;
        for (int y = m.top; y < m.bottom; y += 8)
            for (int x = m.left; x < m.right; x += 8)
                ASSERT_EQ(saved->At(x, y), empty) << x << "," << y;
    } else {
        const std::uint32_t colour = mode.radio == kIdArea ? kRed : kBlue;
        for (std::uint32_t rgb : saved->rgb)
            ASSERT_EQ(rgb, colour);
    }

    EXPECT_TRUE(WaitUntil([&] { return ViewShows(*saved, 0); })) << "the view shows the picture";
    if (saved->width < program.View().right - program.View().left) {
        const RECT& v = program.View();
        EXPECT_EQ(desktop.Screen().PixelAt(v.left + saved->width + 5, v.top + 5),
                  ProgramUnderTest::kViewGray)
            << "gray beside the picture";
    } else {
        // Larger than the view: the wheel scrolls it.
        ASSERT_TRUE(desktop.MoveTo(Centre(program.View())));
        ASSERT_TRUE(desktop.Xdo("click 5 click 5"));
        int dy = 0;
        EXPECT_TRUE(WaitUntil([&] { return (dy = ScrolledBy(*saved)) > 0; }, 5000))
            << "the picture scrolls";
    }
}

INSTANTIATE_TEST_SUITE_P(EachMode, ScreenCapture, ::testing::ValuesIn(kModes),
                         [](const auto& test) { return std::string(test.param.name); });
