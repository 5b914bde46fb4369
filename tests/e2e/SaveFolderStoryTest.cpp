// Where the save dialogs open, as a person meets them: a program started in
// a folder it cannot save into opens a still's dialog in the desktop's
// Pictures folder and a movie's in its Videos folder (as the person's
// user-dirs.dirs names them), and then each where that kind of file was last
// saved, also after a restart. A name typed alone lands in the folder the
// dialog opened in, so where the file lands tells where the dialog was.
#include "tests/e2e/ProgramUnderTest.h"
#include "tests/e2e/ToolbarLooks.h"
#include "tests/support/SmallDisk.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

using namespace e2e;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kRed = 0xFF0000;

class SaveFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.Ok()) << desktop.Error();
        if (!readOnly.Ready())
            GTEST_SKIP() << "a read-only start folder needs a disk of its own (root)";
        desktop.Screen().Fill(40, 40, 200, 160, kRed);
        // The desktop's folders in another language, as xdg-user-dirs writes them.
        const std::string home = first.Home();
        fs::create_directories(home + "/.config");
        fs::create_directories(Pictures());
        fs::create_directories(Videos());
        std::ofstream(home + "/.config/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                           "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
                                                           "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n";
        first.StartIn(readOnly.Path());
    }

    std::string Pictures() { return first.Home() + "/Bilder"; }
    std::string Videos() { return first.Home() + "/Filme"; }
    std::string Elsewhere() { return Pictures() + "/elsewhere"; }

    // Screen Capture of the whole screen, then Ctrl+S with `name` typed.
    static void SaveStill(ProgramUnderTest& program, const std::string& name) {
        ASSERT_TRUE(program.ClickTool(Tool::ScreenCapture));
        ASSERT_TRUE(program.WaitUntilIconified());
        Desktop& desktop = program.Screen();
        ASSERT_TRUE(desktop.WaitForWindow("capture window"));
        ASSERT_TRUE(desktop.Click(POINT{700, 900}));
        ASSERT_TRUE(program.WaitUntilRestored());
        ASSERT_TRUE(program.KeysToMain("ctrl+s"));
        ASSERT_TRUE(program.SaveAs(name));
    }

    // A second of the area, Stop, and `name` typed into the save dialog.
    static void SaveMovie(ProgramUnderTest& program, const std::string& name) {
        ToolbarLooks looks(program);
        ASSERT_EQ(looks.Expect({{Tool::Start, false}}), "");
        ASSERT_TRUE(program.ClickTool(Tool::VideoCapture));
        ASSERT_TRUE(program.WaitUntilIconified());
        Desktop& desktop = program.Screen();
        ASSERT_TRUE(desktop.WaitForWindow("capture window"));
        ASSERT_TRUE(desktop.Drag(POINT{40, 40}, POINT{240, 200}));
        ASSERT_TRUE(program.WaitUntilRestored());
        ASSERT_EQ(looks.Expect({{Tool::Start, true}}), "");
        ASSERT_TRUE(program.ClickTool(Tool::Start));
        ASSERT_TRUE(program.ChooseCompressor("Home")) << "full frames";
        ASSERT_EQ(looks.Expect({{Tool::Stop, true}}), "");
        std::this_thread::sleep_for(std::chrono::seconds(1)); // what is recorded
        ASSERT_TRUE(program.ClickTool(Tool::Stop));
        ASSERT_TRUE(program.SaveAs(name));
    }

    // Written whole: a movie's temporary file is gone once it is saved.
    static bool Saved(const ProgramUnderTest& program, const std::string& path) {
        return WaitUntil([&] { return fs::exists(path) && fs::is_empty(program.TempFolder()); });
    }

    Desktop desktop;
    testsupport::TempDir start;
    testsupport::SmallDisk readOnly{start.Path(), 1 << 20, true};
    ProgramUnderTest first{desktop};
};

} // namespace

TEST_F(SaveFolder, StillsAndMoviesEachOpenInTheirDesktopFolderThenWhereTheyWereLastSaved) {
    ASSERT_EQ(first.Start(), "") << first.Err();
    SaveStill(first, "first");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(Saved(first, Pictures() + "/first.bmp")) << "not where the desktop keeps pictures";
    // Typed relative to where the dialog is: GTK's name completion of a
    // typed absolute path through /tmp leaks its strings, which the leak
    // checker of the sanitized build then reports as the program's.
    fs::create_directories(Elsewhere());
    SaveStill(first, "elsewhere/second");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(Saved(first, Elsewhere() + "/second.bmp"));
    // Movies are not sent where the stills went.
    SaveMovie(first, "clip");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(Saved(first, Videos() + "/clip.avi")) << "not where the desktop keeps videos";
    ASSERT_TRUE(first.KeysToMain("alt+F4"));
    ASSERT_EQ(first.WaitForExit(), 0) << first.Err();

    // The next start remembers each.
    ProgramUnderTest again(desktop);
    again.UseHome(first.Home());
    again.StartIn(readOnly.Path());
    ASSERT_EQ(again.Start(), "") << again.Err();
    SaveStill(again, "third");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(Saved(again, Elsewhere() + "/third.bmp")) << "not where the last still went";
    ASSERT_TRUE(again.KeysToMain("alt+F4"));
    EXPECT_EQ(again.WaitForExit(), 0) << again.Err();
}
