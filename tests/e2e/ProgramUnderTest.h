// The real vistrel binary on a private desktop, as a person meets it: its
// main window, the view and the toolbar's slots located from their geometry,
// and the prompts it shows answered through the keyboard.
#pragma once

#include "tests/e2e/Desktop.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

// The toolbar's slots, counted from 1; 4 and 9 are separators.
enum class Tool {
    ScreenCapture = 1,
    Save = 2,
    Settings = 3,
    VideoCapture = 5,
    Start = 6,
    Pause = 7,
    Stop = 8,
    About = 10
};
const char* ToolName(Tool tool);

class ProgramUnderTest {
public:
    // The caption of a new document's frame.
    static constexpr const char* kMainTitle = " - Quillon Utility";
    static constexpr std::uint32_t kViewGray = 0x808080;

    explicit ProgramUnderTest(Desktop& desktop);

    // Starts the program with `args` in a fresh folder with a fresh home and
    // waits until its main window shows the view; empty, or what went wrong.
    std::string Start(const std::vector<std::string>& args = {});
    // Start in two steps, for stories about what shows before the main window.
    void Launch(const std::vector<std::string>& args = {});
    std::string WaitForMain();

    Desktop& Screen() { return m_desktop; }
    const ScreenWindow& Main() const { return m_main; }
    // The view's client area on the screen, as found at start.
    const RECT& View() const { return m_view; }
    std::string File(const std::string& name) const { return m_folder.File(name); }
    // The temporary-files folder that the program was given.
    const std::string& TempFolder() const { return m_temp.Path(); }
    // The home folder it is given (a fresh one unless the story chose one).
    std::string Home() const { return m_homePath.empty() ? m_home.Path() : m_homePath; }
    void UseHome(const std::string& home) { m_homePath = home; }
    // Starts `binary` in `folder` (an installed program, as its menu entry
    // starts it) instead of the one built, in a fresh folder.
    void UseInstalled(const std::string& binary, const std::string& folder) {
        m_binary = binary;
        m_startFolder = folder;
    }
    // Starts it in `folder` rather than in a fresh one.
    void StartIn(const std::string& folder) { m_startFolder = folder; }
    // Starts it through `launcher`, a command that starts the program itself
    // as a desktop's menu does, with `env` over the environment it is given.
    void UseLauncher(std::vector<std::string> launcher, std::map<std::string, std::string> env) {
        m_launcher = std::move(launcher);
        m_env = std::move(env);
    }
    // Where the program keeps its profile under that home.
    std::string ProfileFile() const {
        return Home() + "/.config/Local AppWizard-Generated Applications/Vistrel";
    }

    POINT ToolCentre(Tool tool) const;
    RECT ToolCell(Tool tool) const;
    bool ClickTool(Tool tool);
    // Moves the pointer across the toolbar and off it, so that no button
    // keeps the look of a button under the pointer.
    bool RestPointer();

    bool WaitUntilIconified();
    bool WaitUntilRestored();

    // Answers the save dialog with a name typed into its name field.
    bool SaveAs(const std::string& name);
    // Answers the program's message box or question with `keys`.
    bool Answer(const std::string& keys);
    // Answers the compressor chooser: `keys` first (e.g. "Home" for the
    // first compressor), then Enter.
    bool ChooseCompressor(const std::string& keys = "");
    // Gives the main window the focus and presses `keys` there.
    bool KeysToMain(const std::string& keys);

    // The exit status, or -1 when it did not end in time (it is killed then).
    int WaitForExit(int ms = kTimeoutMs) { return m_process->Wait(ms); }
    std::string Err() const { return m_process ? m_process->Err() : ""; }

private:
    std::string LocateView();
    std::string LocateToolbar();

    Desktop& m_desktop;
    testsupport::TempDir m_folder;
    testsupport::TempDir m_home;
    testsupport::TempDir m_temp;
    std::string m_homePath;
    std::string m_binary;
    std::string m_startFolder;
    std::vector<std::string> m_launcher;
    std::map<std::string, std::string> m_env;
    std::unique_ptr<testsupport::ChildProcess> m_process;
    ScreenWindow m_main;
    RECT m_view{};
    int m_toolbarY = 0;
};

} // namespace e2e
