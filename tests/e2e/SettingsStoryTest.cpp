// The capture settings dialog as a person uses it: OK keeps the choice,
// Cancel and Esc keep the previous one, Enter at once accepts what is shown,
// and every opening shows the values accepted last.
#include "tests/e2e/SettingsDialog.h"
#include "tests/e2e/Story.h"

using namespace e2e;
using testsupport::Picture;

namespace {

bool Same(const Picture& a, const Picture& b) {
    return a.width == b.width && a.height == b.height && a.rgb == b.rgb;
}

class Settings : public Story {
protected:
    // Opens the dialog and waits until it shows the capture mode and audio
    // mode given, and the check box as `cursorBox` looks (or unlike it).
    std::optional<SettingsDialog> OpenShowing(int capture, int audio, const Picture& cursorBox,
                                              bool cursorLikeIt) {
        auto dialog = SettingsDialog::Open(program);
        if (!dialog)
            return dialog;
        SettingsLooks seen;
        const bool shows = WaitUntil(
            [&] {
                seen = dialog->Read();
                return seen.captureMode == capture && seen.audioMode == audio &&
                       Same(seen.cursorBox, cursorBox) == cursorLikeIt;
            },
            5000);
        EXPECT_TRUE(shows) << "shows capture mode " << seen.captureMode << ", audio mode "
                           << seen.audioMode << ", the check box "
                           << (Same(seen.cursorBox, cursorBox) ? "as" : "unlike") << " before";
        return dialog;
    }

    // Picks the window, video and audio, and the pointer, and sees them picked.
    void ChangeEverything(SettingsDialog& dialog, int capture, const Picture& uncheckedBox) {
        ASSERT_TRUE(dialog.Click(capture));
        ASSERT_TRUE(dialog.Click(kIdVideoAudio));
        ASSERT_TRUE(dialog.Click(kIdIncludeCursor));
        SettingsLooks seen;
        EXPECT_TRUE(WaitUntil(
            [&] {
                seen = dialog.Read();
                return seen.captureMode == capture - kIdFullScreen && seen.audioMode == 1 &&
                       !Same(seen.cursorBox, uncheckedBox);
            },
            5000))
            << "the clicks show: " << seen.captureMode << " " << seen.audioMode;
    }
};

} // namespace

TEST_F(Settings, OkKeepsTheChoiceCancelAndEscapeKeepThePreviousOne) {
    auto dialog = SettingsDialog::Open(program);
    ASSERT_TRUE(dialog);
    SettingsLooks first;
    ASSERT_TRUE(WaitUntil([&] {
        first = dialog->Read();
        return first.captureMode == 0 && first.audioMode == 0;
    })) << "first opening: the whole screen, video only";
    const Picture unchecked = first.cursorBox;

    ChangeEverything(*dialog, kIdWindow, unchecked);
    ASSERT_TRUE(dialog->CloseWithKey("Escape"));
    dialog = OpenShowing(0, 0, unchecked, true);
    ASSERT_TRUE(dialog) << "after Esc";

    ChangeEverything(*dialog, kIdWindow, unchecked);
    ASSERT_TRUE(dialog->CloseWithButton(kIdCancel));
    dialog = OpenShowing(0, 0, unchecked, true);
    ASSERT_TRUE(dialog) << "after Cancel";

    ChangeEverything(*dialog, kIdArea, unchecked);
    ASSERT_TRUE(dialog->CloseWithButton(kIdOk));
    dialog = OpenShowing(1, 1, unchecked, false);
    ASSERT_TRUE(dialog) << "after OK";

    ASSERT_TRUE(dialog->CloseWithKey("Return")) << "Enter accepts what is shown";
    dialog = OpenShowing(1, 1, unchecked, false);
    ASSERT_TRUE(dialog) << "after Enter";
    ASSERT_TRUE(dialog->CloseWithKey("Escape"));
}
