// The program under test.
#include "tests/e2e/ProgramUnderTest.h"
#include "tests/support/Launch.h"
#include "tests/support/ProgramBinary.h"

#include <cstdlib>

namespace e2e {
namespace {

// Where wxAuiToolBar's default art places the slots: after a one-pixel
// border, the gripper (7) and the left margin (5), tools of 32 + 2 x 3
// pixels and separators of 7, each followed by 2 pixels of packing; a right
// margin of 5 and the border close the bar.
constexpr int kLeadIn = 1 + 7 + 5;
constexpr int kToolCell = 32 + 2 * 3;
constexpr int kSeparator = 7;
constexpr int kPacking = 2;
constexpr int kSlots = 10;
constexpr int kLeadOut = 5 + 1;

bool IsSeparator(int slot) {
    return slot == 4 || slot == 9;
}

int SlotWidth(int slot) {
    return IsSeparator(slot) ? kSeparator : kToolCell;
}

// The left edge of a slot, from the toolbar's left edge.
int SlotLeft(int slot) {
    int x = kLeadIn;
    for (int s = 1; s < slot; ++s)
        x += SlotWidth(s) + kPacking;
    return x;
}

int ToolbarWidth() {
    return SlotLeft(kSlots) + SlotWidth(kSlots) + kLeadOut;
}

} // namespace

const char* ToolName(Tool tool) {
    switch (tool) {
    case Tool::ScreenCapture:
        return "Screen Capture";
    case Tool::Save:
        return "Save";
    case Tool::Settings:
        return "Settings";
    case Tool::VideoCapture:
        return "Video Capture";
    case Tool::Start:
        return "Start";
    case Tool::Pause:
        return "Pause";
    case Tool::Stop:
        return "Stop";
    case Tool::About:
        return "About";
    }
    return "?";
}

ProgramUnderTest::ProgramUnderTest(Desktop& desktop) : m_desktop(desktop) {}

std::string ProgramUnderTest::Start(const std::vector<std::string>& args) {
    Launch(args);
    return WaitForMain();
}

void ProgramUnderTest::Launch(const std::vector<std::string>& args) {
    // The one built, unless the story gave another program or a launcher.
    std::vector<std::string> program = m_launcher;
    if (program.empty() && !m_binary.empty())
        program = {m_binary};
    if (program.empty() && testsupport::ProgramBinary().empty())
        return;
    std::map<std::string, std::string> env{{"DISPLAY", m_desktop.Name()},
                                           {"HOME", Home()},
                                           {"XDG_CONFIG_HOME", Home() + "/.config"},
                                           {"TMPDIR", m_temp.Path()},
                                           {"GSETTINGS_BACKEND", "memory"},
                                           {"NO_AT_BRIDGE", "1"}};
    for (const auto& [name, value] : m_env)
        env[name] = value;
    // The program starts in its own folder, where its save dialogs open.
    m_process =
        testsupport::Start({.args = args,
                            .env = env,
                            .folder = m_startFolder.empty() ? m_folder.Path() : m_startFolder,
                            .program = program});
}

std::string ProgramUnderTest::WaitForMain() {
    if (!m_process)
        return "VISTREL_BINARY is not set";
    const auto main = m_desktop.WaitForWindow(kMainTitle);
    if (!main)
        return "the main window did not appear: " + Err();
    m_main = *main;
    // The splash screen takes the first key or button press of its 2 s, as
    // it should; a Shift, which the program otherwise ignores, ends it, so
    // that the story's first click reaches the toolbar.
    if (!m_desktop.Activate(m_main.id) || !m_desktop.Keys("shift"))
        return "xdotool could not reach the main window";
    if (std::string error = LocateView(); !error.empty())
        return error;
    return LocateToolbar();
}

// The view draws a gray area with a black outline over its client area.
std::string ProgramUnderTest::LocateView() {
    const RECT& m = m_main.rect;
    const int x = m.right - 10;
    testsupport::Picture column;
    int top = -1;
    WaitUntil([&] {
        column = m_desktop.Snapshot(RECT{x, m.top, x + 1, m.bottom});
        for (int y = 0; y + 1 < column.height && top < 0; ++y)
            if (column.At(0, y) == 0 && column.At(0, y + 1) == kViewGray)
                top = m.top + y;
        return top >= 0;
    });
    if (top < 0)
        return "the view's gray area did not appear in the main window";
    const testsupport::Picture row = m_desktop.Snapshot(RECT{m.left, top + 5, m.right, top + 6});
    int left = -1, right = -1;
    for (int i = 0; i < row.width; ++i) {
        if (row.At(i, 0) == 0) {
            if (left < 0)
                left = m.left + i;
            right = m.left + i + 1;
        }
    }
    int bottom = -1;
    column = m_desktop.Snapshot(RECT{left + 5, top, left + 6, m.bottom});
    for (int y = column.height - 1; y >= 0 && bottom < 0; --y)
        if (column.At(0, y) == 0)
            bottom = top + y + 1;
    if (left < 0 || bottom < 0)
        return "the view's outline is not whole";
    m_view = RECT{left, top, right, bottom};
    return "";
}

// The toolbar is docked at the top, in the band between the menu bar and the
// view; to its right the dock shows its plain background.
std::string ProgramUnderTest::LocateToolbar() {
    const RECT& m = m_main.rect;
    const int x = m.right - 10;
    const testsupport::Picture column = m_desktop.Snapshot(RECT{x, m.top, x + 1, m_view.top});
    const int below = column.height - 2; // the dock's row just above its lower edge
    const std::uint32_t dock = column.At(0, below);
    int y = below;
    while (y > 0 && column.At(0, y - 1) == dock)
        --y;
    m_toolbarY = m.top + (y + below) / 2;
    const testsupport::Picture row =
        m_desktop.Snapshot(RECT{m.left, m_toolbarY, m.right, m_toolbarY + 1});
    int end = row.width - 10;
    while (end > 0 && row.At(end - 1, 0) == dock)
        --end;
    if (std::abs(end - ToolbarWidth()) > 1)
        return "the toolbar is " + std::to_string(end) + " pixels wide, its ten slots take " +
               std::to_string(ToolbarWidth());
    return "";
}

POINT ProgramUnderTest::ToolCentre(Tool tool) const {
    const int slot = int(tool);
    return POINT{m_main.rect.left + SlotLeft(slot) + SlotWidth(slot) / 2, m_toolbarY};
}

RECT ProgramUnderTest::ToolCell(Tool tool) const {
    const POINT c = ToolCentre(tool);
    const int half = kToolCell / 2;
    return RECT{c.x - half, c.y - half, c.x + half, c.y + half};
}

bool ProgramUnderTest::ClickTool(Tool tool) {
    return m_desktop.Click(ToolCentre(tool));
}

bool ProgramUnderTest::RestPointer() {
    const int separator = m_main.rect.left + SlotLeft(4) + kSeparator / 2;
    return m_desktop.MoveTo(POINT{separator, m_toolbarY}) &&
           m_desktop.MoveTo(POINT{m_main.rect.right - 10, m_toolbarY});
}

bool ProgramUnderTest::WaitUntilIconified() {
    return WaitUntil(
        [&] { return m_desktop.Iconic(m_main.id) && m_desktop.Viewable(kMainTitle).empty(); });
}

bool ProgramUnderTest::WaitUntilRestored() {
    return WaitUntil(
        [&] { return !m_desktop.Iconic(m_main.id) && !m_desktop.Viewable(kMainTitle).empty(); });
}

bool ProgramUnderTest::SaveAs(const std::string& name) {
    const auto dialog = m_desktop.WaitForWindow("Save As");
    return dialog && m_desktop.Activate(dialog->id) && m_desktop.Keys("ctrl+a") &&
           m_desktop.Type(name) && m_desktop.Keys("Return") && m_desktop.WaitUntilGone("Save As");
}

bool ProgramUnderTest::Answer(const std::string& keys) {
    const auto box = m_desktop.WaitForWindow("Vistrel");
    return box && m_desktop.Activate(box->id) && m_desktop.Keys(keys) &&
           m_desktop.WaitUntilGone("Vistrel");
}

bool ProgramUnderTest::ChooseCompressor(const std::string& keys) {
    const auto dialog = m_desktop.WaitForWindow("Supported Compressors");
    return dialog && m_desktop.Activate(dialog->id) && (keys.empty() || m_desktop.Keys(keys)) &&
           m_desktop.Keys("Return") && m_desktop.WaitUntilGone("Supported Compressors");
}

bool ProgramUnderTest::KeysToMain(const std::string& keys) {
    return m_desktop.Activate(m_main.id) && m_desktop.Keys(keys);
}

} // namespace e2e
