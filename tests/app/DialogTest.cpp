// The About box and the settings dialog, run modally in-process: what they
// show, and how OK, Esc and the close box end them.
#include "dialogs/AboutDlg.h"
#include "dialogs/OptionDlg.h"
#include "tests/support/WxOnDisplay.h"

#include <functional>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

// The toolkit for this binary's suites (these and the splash's).
[[maybe_unused]] auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new testsupport::WxOnDisplay());

namespace {

enum class Ending { OkButton, Escape, CloseBox };

// Runs `dialog` modally; `inspect` sees it open, then `ending` ends it.
int RunModal(CDialog& dialog, Ending ending, const std::function<void(wxDialog&)>& inspect) {
    // DoModal blocks, so the inspection and the ending are queued beforehand and run from the
    // modal loop's event handling. The captured references stay valid because this function is
    // still waiting in DoModal.
    wxTheApp->CallAfter([&] {
        wxDialog* window = dialog.Window();
        ASSERT_NE(window, nullptr);
        inspect(*window);
        switch (ending) {
        case Ending::OkButton: {
            // The click is built by hand and given to the button's own handler; as a command event
            // it can travel up from there to the dialog.
            wxCommandEvent click(wxEVT_BUTTON, IDOK);
            click.SetEventObject(window->FindWindow(IDOK));
            window->FindWindow(IDOK)->GetEventHandler()->ProcessEvent(click);
            break;
        }
        case Ending::Escape: {
            // Esc goes to the dialog as a character hook, the event in which wxDialog looks for
            // its escape key.
            wxKeyEvent key(wxEVT_CHAR_HOOK);
            key.m_keyCode = WXK_ESCAPE;
            window->GetEventHandler()->ProcessEvent(key);
            break;
        }
        case Ending::CloseBox:
            window->Close();
            break;
        }
    });
    return dialog.DoModal();
}

TEST(AboutBox, ShowsIconNameAndVersionAndEveryEndingClosesIt) {
    for (const Ending ending : {Ending::OkButton, Ending::Escape, Ending::CloseBox}) {
        CAboutDlg about;
        // Set inside the callback, so that a dialog which ended without being inspected cannot
        // pass unnoticed.
        bool seen = false;
        const int result = RunModal(about, ending, [&](wxDialog& d) {
            seen = true;
            EXPECT_EQ(d.GetTitle(), "About Morvane");
            bool version = false, icon = false;
            // The children are matched by type and content, not by id. `|=` keeps a match once
            // found, whatever children follow.
            for (wxWindow* child : d.GetChildren()) {
                if (auto* text = dynamic_cast<wxStaticText*>(child))
                    version |= text->GetLabelText() == "Vistrel  Version 2.0";
                if (auto* picture = dynamic_cast<wxStaticBitmap*>(child))
                    icon |= picture->GetBitmap().IsOk() && picture->GetBitmap().GetWidth() == 32;
            }
            EXPECT_TRUE(version);
            EXPECT_TRUE(icon);
            EXPECT_NE(d.FindWindow(IDOK), nullptr);
        });
        EXPECT_TRUE(seen);
        // Only the OK button yields IDOK; Esc and the close box both count as cancelling.
        EXPECT_EQ(result, ending == Ending::OkButton ? IDOK : IDCANCEL);
    }
}

// One settings object goes through all three runs, so each run starts from what the one before
// left in it. The order matters: cancel on the initial values, accept, then cancel on the accepted
// ones.
TEST(SettingsDialog, OkKeepsTheChoiceEscAndCloseKeepThePreviousOne) {
    COptionDlg settings(nullptr);
    // The same choice is made before Esc and before OK, so any difference in the members comes
    // from the ending alone.
    const auto choose = [](wxDialog& d) {
        static_cast<wxRadioButton*>(d.FindWindow(IDC_CAPTURE_WINDOW))->SetValue(true);
        static_cast<wxRadioButton*>(d.FindWindow(IDC_VIDEO_AUDIO))->SetValue(true);
        static_cast<wxCheckBox*>(d.FindWindow(IDC_INCLUDE_CURSOR))->SetValue(true);
    };
    EXPECT_EQ(RunModal(settings, Ending::Escape, choose), IDCANCEL);
    // Still the initial values, although the controls had been changed when Esc came.
    EXPECT_EQ(settings.m_nCaptureMode, 0);
    EXPECT_EQ(settings.m_nAudioMode, 0);
    EXPECT_EQ(settings.m_bIncludeCursor, FALSE);

    EXPECT_EQ(RunModal(settings, Ending::OkButton, choose), IDOK);
    // Window capture is stored as 2 and sound with the video as 1.
    EXPECT_EQ(settings.m_nCaptureMode, 2);
    EXPECT_EQ(settings.m_nAudioMode, 1);
    EXPECT_EQ(settings.m_bIncludeCursor, TRUE);

    // The next opening shows the accepted values; closing keeps them.
    const int result = RunModal(settings, Ending::CloseBox, [](wxDialog& d) {
        EXPECT_TRUE(static_cast<wxRadioButton*>(d.FindWindow(IDC_CAPTURE_WINDOW))->GetValue());
        EXPECT_TRUE(static_cast<wxRadioButton*>(d.FindWindow(IDC_VIDEO_AUDIO))->GetValue());
        EXPECT_TRUE(static_cast<wxCheckBox*>(d.FindWindow(IDC_INCLUDE_CURSOR))->GetValue());
        // Picks another mode before closing: had the close box stored it, the mode would no longer
        // be the accepted 2.
        static_cast<wxRadioButton*>(d.FindWindow(IDC_CAPTURE_AREA))->SetValue(true);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(settings.m_nCaptureMode, 2);
}

} // namespace
