// Copy, as a person uses it: a still taken in the window, Ctrl+C, and the
// picture pasted by another program (xclip asks the clipboard for PNG, as
// image editors and chat programs do), read by ImageMagick.
#include "tests/e2e/SettingsDialog.h"
#include "tests/e2e/Story.h"

using namespace e2e;
using testsupport::Picture;

namespace {

constexpr std::uint32_t kRed = 0xFF0000, kBlue = 0x0000FF;

class Clipboard : public Story {
protected:
    // The clipboard's picture as another program pastes it; nothing when
    // there is none.
    std::optional<Picture> Paste() {
        const std::string file = pasted.File("pasted.png");
        const auto r = testsupport::RunCommand("DISPLAY=" + desktop.Name() +
                                               " timeout 10 xclip -o -selection clipboard -t "
                                               "image/png > '" +
                                               file + "'");
        return r.exitCode == 0 ? testsupport::ReadWithImageMagick(file) : std::nullopt;
    }

    testsupport::TempDir pasted;
};

} // namespace

TEST_F(Clipboard, ACopiedStillIsPastedByAnotherProgramWithItsSizeAndPixels) {
    // Red on the left, blue on the right of x = 140.
    desktop.Screen().Fill(40, 60, 100, 140, kRed);
    desktop.Screen().Fill(140, 60, 100, 140, kBlue);
    auto dialog = SettingsDialog::Open(program);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(dialog->Click(kIdArea));
    ASSERT_TRUE(dialog->CloseWithButton(kIdOk));
    EXPECT_FALSE(Paste()) << "nothing is on the clipboard before a copy";

    ASSERT_TRUE(program.ClickTool(Tool::ScreenCapture));
    ASSERT_TRUE(program.WaitUntilIconified());
    ASSERT_TRUE(desktop.WaitForWindow("capture window"));
    // Dragged from (60, 80) to (180, 180): the still is (61, 81) to (180, 180).
    ASSERT_TRUE(desktop.Drag(POINT{60, 80}, POINT{180, 180}));
    ASSERT_TRUE(program.WaitUntilRestored());
    ASSERT_TRUE(program.KeysToMain("ctrl+c"));

    std::optional<Picture> picture;
    ASSERT_TRUE(WaitUntil([&] { return (picture = Paste()).has_value(); })) << program.Err();
    ASSERT_EQ(picture->width, 119);
    ASSERT_EQ(picture->height, 99);
    for (int y = 0; y < picture->height; ++y)
        for (int x = 0; x < picture->width; ++x)
            ASSERT_EQ(picture->At(x, y), 61 + x < 140 ? kRed : kBlue) << x << "," << y;

    // It stays there while the program runs, for the next paste too.
    const std::optional<Picture> again = Paste();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->rgb, picture->rgb);
}
