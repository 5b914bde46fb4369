// The settings dialog on the screen.
#include "tests/e2e/SettingsDialog.h"

#include <cmath>

namespace e2e {
namespace {

// The whole dialog in dialog units. The constructor divides the window's pixel size by these to
// find the scale, so they must match the dialog's layout: a wrong value shifts every click and
// every snapshot.
constexpr int kWidthDu = 272, kHeightDu = 118;

struct Control {
    int id;
    int x, y, width, height; // dialog units
};

// Positions count from the top left corner of the dialog window. An id that is not in this table
// gets an empty rectangle from ControlRect.
constexpr Control kControls[] = {
    {kIdOk, 39, 97, 50, 14},          {kIdCancel, 187, 97, 50, 14},
    {kIdFullScreen, 39, 38, 78, 10},  {kIdArea, 39, 54, 57, 10},
    {kIdWindow, 39, 70, 69, 10},      {kIdVideoOnly, 151, 36, 50, 10},
    {kIdVideoAudio, 151, 49, 60, 10}, {kIdIncludeCursor, 153, 75, 86, 10},
};

// Dialog units to pixels, rounded as the toolkit rounds them.
int Pixels(int units, int base, int per) {
    // Adding half the divisor first makes the integer division round to the nearest pixel: 39
    // units at base 6 give (234 + 2) / 4 = 59.
    return (units * base + per / 2) / per;
}

bool Same(const testsupport::Picture& a, const testsupport::Picture& b) {
    return a.width == b.width && a.height == b.height && a.rgb == b.rgb;
}

// The index of the one picture that differs from all the others, which are
// alike; -1 when there is no such one.
int OddOneOut(const std::vector<testsupport::Picture>& group) {
    // Of three pictures, A B A gives 1, while three alike or three different ones give -1. It
    // takes at least three to tell: of two different pictures each is the odd one, and 0 would be
    // returned.
    for (std::size_t odd = 0; odd < group.size(); ++odd) {
        bool othersAlike = true, oddDiffers = true;
        for (std::size_t i = 0; i < group.size(); ++i) {
            if (i == odd)
                continue;
            oddDiffers = oddDiffers && !Same(group[i], group[odd]);
            for (std::size_t j = i + 1; j < group.size(); ++j)
                if (j != odd)
                    othersAlike = othersAlike && Same(group[i], group[j]);
        }
        if (othersAlike && oddDiffers)
            return int(odd);
    }
    return -1;
}

} // namespace

std::optional<SettingsDialog> SettingsDialog::Open(ProgramUnderTest& program) {
    if (!program.ClickTool(Tool::Settings))
        return std::nullopt;
    const auto window = program.Screen().WaitForWindow(kTitle);
    if (!window)
        return std::nullopt;
    return SettingsDialog(program, *window);
}

// The scale comes from the window itself, not from a font. The window's size was rounded to whole
// pixels, so the quotient is rounded back to a whole base: 192 pixels of height give 192 * 8 / 118
// = 13.02, hence 13. The rectangle is kept as it was at opening, so the dialog must stay where it
// appeared.
SettingsDialog::SettingsDialog(ProgramUnderTest& program, const ScreenWindow& window)
    : m_program(&program), m_window(window),
      m_baseX(int(std::lround(window.Width() * 4.0 / kWidthDu))),
      m_baseY(int(std::lround(window.Height() * 8.0 / kHeightDu))) {}

RECT SettingsDialog::ControlRect(int id) const {
    for (const Control& c : kControls) {
        if (c.id != id)
            continue;
        const int x = m_window.rect.left + Pixels(c.x, m_baseX, 4);
        const int y = m_window.rect.top + Pixels(c.y, m_baseY, 8);
        return RECT{x, y, x + Pixels(c.width, m_baseX, 4), y + Pixels(c.height, m_baseY, 8)};
    }
    return RECT{};
}

bool SettingsDialog::Click(int id) {
    const RECT r = ControlRect(id);
    // The indicator is taken as a square of the control's height, so its middle lies half a height
    // from the left edge.
    const int h = r.bottom - r.top;
    // Buttons in their middle; radio buttons and the check box on their indicator.
    const POINT p = id == kIdOk || id == kIdCancel
                        ? POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}
                        : POINT{r.left + h / 2, r.top + h / 2};
    return m_program->Screen().Click(p);
}

bool SettingsDialog::CloseWithKey(const std::string& key) {
    Desktop& d = m_program->Screen();
    // The dialog is activated first so that the key goes to it; if that fails, no key is sent.
    return d.Activate(m_window.id) && d.Keys(key) && d.WaitUntilGone(kTitle);
}

bool SettingsDialog::CloseWithButton(int id) {
    return Click(id) && m_program->Screen().WaitUntilGone(kTitle);
}

// A square at the control's left edge, as high as the control: the indicator.
testsupport::Picture SettingsDialog::Indicator(int id) {
    // The label is left out of the picture, so that buttons with different texts can be compared
    // by their indicators alone.
    const RECT r = ControlRect(id);
    return m_program->Screen().Snapshot(RECT{r.left, r.top, r.left + (r.bottom - r.top), r.bottom});
}

SettingsLooks SettingsDialog::Read() {
    // A pointer resting on a button could change its look and make it the odd one.
    m_program->Screen().MoveTo(POINT{5, Desktop::kHeight - 5});
    SettingsLooks looks;
    const std::vector<testsupport::Picture> capture{Indicator(kIdFullScreen), Indicator(kIdArea),
                                                    Indicator(kIdWindow)};
    // The order of the pictures makes the index equal to the id less kIdFullScreen.
    looks.captureMode = OddOneOut(capture);
    if (looks.captureMode >= 0) {
        // The second group's buttons look like the first group's.
        const testsupport::Picture& on = capture[std::size_t(looks.captureMode)];
        // An unchecked button of the same group: the first, unless that is the checked one.
        const testsupport::Picture& off = capture[looks.captureMode == 0 ? 1 : 0];
        const testsupport::Picture only = Indicator(kIdVideoOnly);
        const testsupport::Picture audio = Indicator(kIdVideoAudio);
        // Both buttons must agree; a group caught between two states leaves the mode at -1, and
        // the caller can read again.
        if (Same(only, on) && Same(audio, off))
            looks.audioMode = 0;
        else if (Same(only, off) && Same(audio, on))
            looks.audioMode = 1;
    }
    looks.cursorBox = Indicator(kIdIncludeCursor);
    return looks;
}

} // namespace e2e
