// The capture settings dialog on the screen: its controls placed from their
// positions in dialog units and the dialog's size, and its choices read from
// the looks of the radio buttons' and the check box's indicators (the one
// checked button of a group looks unlike the others).
#pragma once

#include "tests/e2e/ProgramUnderTest.h"

#include <optional>

namespace e2e {

constexpr int kIdOk = 1, kIdCancel = 2;
constexpr int kIdFullScreen = 1000, kIdArea = 1001, kIdWindow = 1002;
constexpr int kIdVideoOnly = 1004, kIdVideoAudio = 1005, kIdIncludeCursor = 1010;

struct SettingsLooks {
    int captureMode = -1; // the checked button of the first group, -1: none or unclear
    int audioMode = -1;   // likewise of the second group
    testsupport::Picture cursorBox;
};

class SettingsDialog {
public:
    static constexpr const char* kTitle = "Cature Settings Dialog";

    // Opens the dialog through the toolbar; nothing when it did not appear.
    static std::optional<SettingsDialog> Open(ProgramUnderTest& program);

    bool Click(int id);
    // Presses a key in the dialog and waits until it has gone.
    bool CloseWithKey(const std::string& key);
    // Clicks OK or Cancel and waits until the dialog has gone.
    bool CloseWithButton(int id);
    // With the pointer away from the dialog.
    SettingsLooks Read();

private:
    SettingsDialog(ProgramUnderTest& program, const ScreenWindow& window);
    RECT ControlRect(int id) const;
    testsupport::Picture Indicator(int id);

    ProgramUnderTest* m_program;
    ScreenWindow m_window;
    int m_baseX = 0; // pixels per 4 horizontal dialog units
    int m_baseY = 0; // pixels per 8 vertical dialog units
};

} // namespace e2e
