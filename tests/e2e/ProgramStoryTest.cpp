// What a person meets around the capture commands: the splash at start-up
// and the press that ends it, the start-up switch that keeps it away, the
// toolbar's tooltips and prompts, the keys that act and those that only
// label menu items (and Save's, which acts only when a still is held), the
// About box, and Help with and without its file.
#include "tests/e2e/ProgramUnderTest.h"
#include "tests/support/ProgramBinary.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

using namespace e2e;
using testsupport::Picture;
namespace fs = std::filesystem;

namespace {

constexpr int kSplashWidth = 300, kSplashHeight = 175;
// The toolkit names its popups (menus, tooltips) after the program.
constexpr const char* kPopupName = "vistrel";

bool Same(const Picture& a, const Picture& b) {
    return a.width == b.width && a.height == b.height && a.rgb == b.rgb;
}

// Long enough for a window that a key would open to show.
void Linger() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
}

class ProgramStory : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(desktop.Ok()) << desktop.Error(); }

    void Start(const std::vector<std::string>& args = {}) {
        const std::string error = program.Start(args);
        ASSERT_EQ(error, "") << program.Err();
    }

    // The splash: an untitled window of the picture's size in the middle of
    // the screen.
    std::optional<ScreenWindow> Splash() {
        for (const ScreenWindow& w : desktop.Viewable(""))
            if (w.Width() == kSplashWidth && w.Height() == kSplashHeight)
                return w;
        return std::nullopt;
    }

    // The message pane: the status bar's left part, just above the frame's
    // lower edge.
    RECT MessagePane() const {
        const RECT& m = program.Main().rect;
        return RECT{m.left + 4, program.View().bottom + 4, m.left + 200, m.bottom - 4};
    }

    Desktop desktop;
    ProgramUnderTest program{desktop};
};

TEST_F(ProgramStory, SplashShowsCentredAndAKeyPressEndsItWithoutReachingTheProgram) {
    program.Launch();
    std::optional<ScreenWindow> splash;
    ASSERT_TRUE(WaitUntil([&] { return (splash = Splash()).has_value(); }))
        << "no splash appeared: " << program.Err();
    EXPECT_EQ(splash->rect.left, (Desktop::kWidth - kSplashWidth) / 2);
    EXPECT_EQ(splash->rect.top, (Desktop::kHeight - kSplashHeight) / 2);
    // F10 would open the menu; the splash takes it instead.
    ASSERT_TRUE(desktop.Keys("F10"));
    EXPECT_TRUE(WaitUntil([&] { return !Splash(); }, 1500)) << "the key press did not end it";
    Linger();
    EXPECT_TRUE(desktop.Viewable(kPopupName).empty()) << "the key press reached the program";
    ASSERT_EQ(program.WaitForMain(), "");
    // Afterwards the same key acts.
    ASSERT_TRUE(program.KeysToMain("F10"));
    EXPECT_TRUE(desktop.WaitForWindow(kPopupName)) << "F10 after the splash";
    ASSERT_TRUE(desktop.Keys("Escape"));
}

TEST_F(ProgramStory, SplashGoesByItself) {
    program.Launch();
    ASSERT_TRUE(WaitUntil([&] { return Splash().has_value(); }));
    EXPECT_TRUE(WaitUntil([&] { return !Splash(); }, 4000)) << "still there after 4 s";
    program.WaitForExit(1); // ends it: the next start is a fresh program
}

TEST_F(ProgramStory, NoSplashWithTheEmbeddingSwitch) {
    program.Launch({"/Embedding"});
    bool seen = false;
    WaitUntil([&] {
        seen |= Splash().has_value();
        return !desktop.Viewable(ProgramUnderTest::kMainTitle).empty();
    });
    for (int i = 0; i < 10 && !seen; ++i) {
        seen |= Splash().has_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(seen);
    ASSERT_EQ(program.WaitForMain(), "") << "the window starts as usual";
}

TEST_F(ProgramStory, ButtonsShowTooltipAndPromptAndReadyReturnsWhenThePointerLeaves) {
    Start();
    ASSERT_TRUE(program.RestPointer());
    Picture ready;
    ASSERT_TRUE(WaitUntil([&] {
        const Picture now = desktop.Snapshot(MessagePane());
        const bool still = Same(now, ready);
        ready = now;
        return still;
    }));
    for (const Tool tool : {Tool::ScreenCapture, Tool::Settings, Tool::About}) {
        // A person's pointer arrives in many small moves; the toolkit takes
        // the first one as the crossing into the toolbar only.
        const POINT centre = program.ToolCentre(tool);
        ASSERT_TRUE(desktop.MoveTo(centre));
        ASSERT_TRUE(desktop.MoveTo(POINT{centre.x + 2, centre.y + 1}));
        EXPECT_TRUE(WaitUntil([&] { return !Same(desktop.Snapshot(MessagePane()), ready); }))
            << ToolName(tool) << ": no prompt in " << MessagePane().left << "," << MessagePane().top
            << "," << MessagePane().right << "," << MessagePane().bottom << " pointer at "
            << program.ToolCentre(tool).x << "," << program.ToolCentre(tool).y;
        // The tooltip: a small popup of the program's below the pointer.
        EXPECT_TRUE(WaitUntil([&] {
            for (const ScreenWindow& w : desktop.Viewable(kPopupName))
                if (w.Height() < 60 && w.rect.top > program.ToolCentre(tool).y &&
                    w.id != program.Main().id)
                    return true;
            return false;
        })) << ToolName(tool)
            << ": no tooltip";
        ASSERT_TRUE(program.RestPointer());
        EXPECT_TRUE(WaitUntil([&] { return Same(desktop.Snapshot(MessagePane()), ready); }))
            << ToolName(tool) << ": \"Ready\" did not come back";
    }
}

TEST_F(ProgramStory, LockPanesFollowTheLockKeys) {
    Start();
    const RECT& m = program.Main().rect;
    const RECT panes{m.right - 150, program.View().bottom + 4, m.right - 24, m.bottom - 4};
    const Picture off = desktop.Snapshot(panes);
    // The server's standard keyboard map lights no Scroll Lock indicator, so
    // only these two can be pressed on.
    for (const char* key : {"Caps_Lock", "Num_Lock"}) {
        ASSERT_TRUE(desktop.Keys(key));
        EXPECT_TRUE(WaitUntil([&] { return !Same(desktop.Snapshot(panes), off); })) << key;
        ASSERT_TRUE(desktop.Keys(key));
        EXPECT_TRUE(WaitUntil([&] { return Same(desktop.Snapshot(panes), off); })) << key;
    }
}

TEST_F(ProgramStory, OnlyTheKeysOfTheTableAct) {
    Start();
    // The menu names Ctrl+C, Ctrl+V and Ctrl+T; they start nothing.
    for (const char* key : {"ctrl+c", "ctrl+v", "ctrl+t"}) {
        ASSERT_TRUE(program.KeysToMain(key));
        Linger();
        EXPECT_FALSE(desktop.Iconic(program.Main().id)) << key << " started a capture";
        EXPECT_TRUE(desktop.Viewable("Cature Settings Dialog").empty()) << key;
        EXPECT_TRUE(desktop.Viewable("capture window").empty()) << key;
    }
    // Save is disabled while no still is held: its key does nothing either.
    ASSERT_TRUE(program.KeysToMain("ctrl+s"));
    Linger();
    EXPECT_TRUE(desktop.Viewable("Save As").empty()) << "ctrl+s without a still";
    EXPECT_TRUE(desktop.Viewable("Vistrel").empty()) << "ctrl+s without a still";
    const struct {
        const char* key;
        const char* window;
    } acting[] = {{"ctrl+o", "Open"}, {"ctrl+p", "Print"}};
    for (const auto& a : acting) {
        ASSERT_TRUE(program.KeysToMain(a.key));
        const auto dialog = desktop.WaitForWindow(a.window);
        EXPECT_TRUE(dialog) << a.key;
        if (dialog) {
            ASSERT_TRUE(desktop.Activate(dialog->id));
            ASSERT_TRUE(desktop.Keys("Escape"));
            EXPECT_TRUE(desktop.WaitUntilGone(a.window)) << a.key;
        }
    }
}

// A document named at start-up becomes the document, its name in the
// caption; one that cannot be read is said, and the program ends.
TEST_F(ProgramStory, ADocumentNamedAtStartUpOpensOrIsSaidAndEnds) {
    for (const char* name : {"missing.vst", "folder"}) {
        SCOPED_TRACE(name);
        ProgramUnderTest failing{desktop};
        fs::create_directory(failing.File("folder"));
        failing.Launch({name});
        const auto box = desktop.WaitForWindow("Vistrel");
        ASSERT_TRUE(box) << "no message box: " << failing.Err();
        // A Shift first: the splash takes the first key.
        ASSERT_TRUE(desktop.Activate(box->id) && desktop.Keys("shift") && failing.Answer("Return"));
        EXPECT_GT(failing.WaitForExit(), 0);
        EXPECT_TRUE(desktop.Viewable(std::string(name) + ProgramUnderTest::kMainTitle).empty());
    }
    std::ofstream(program.File("notes.vst")) << "anything";
    program.Launch({"notes.vst"});
    EXPECT_TRUE(desktop.WaitForWindow(std::string("notes.vst") + ProgramUnderTest::kMainTitle))
        << program.Err();
    EXPECT_TRUE(desktop.Viewable("Vistrel").empty()) << "a readable file is not questioned";
}

TEST_F(ProgramStory, AboutBoxShowsTheIconAndClosesWithEnterEscAndOk) {
    Start();
    for (const char* ending : {"Return", "Escape", "OK"}) {
        ASSERT_TRUE(program.ClickTool(Tool::About));
        const auto about = desktop.WaitForWindow("About Morvane");
        ASSERT_TRUE(about) << ending;
        // The icon sits near the top-left corner: something drawn there on
        // the dialog's plain face.
        const Picture corner = desktop.Snapshot(RECT{about->rect.left + 12, about->rect.top + 22,
                                                     about->rect.left + 60, about->rect.top + 70});
        int drawn = 0;
        for (const std::uint32_t p : corner.rgb)
            drawn += p != corner.rgb.front();
        EXPECT_GT(drawn, 100) << "no icon";
        ASSERT_TRUE(desktop.Activate(about->id));
        if (std::string(ending) == "OK") {
            // OK sits in the middle of the lower part.
            ASSERT_TRUE(desktop.Click(POINT{(about->rect.left + about->rect.right) / 2,
                                            about->rect.top + about->Height() * 85 / 100}));
        } else {
            ASSERT_TRUE(desktop.Keys(ending));
        }
        EXPECT_TRUE(desktop.WaitUntilGone("About Morvane")) << ending;
    }
}

TEST_F(ProgramStory, HelpOpensTheBookFromTheStartFolderOrSaysItIsMissing) {
    Start();
    // No help file where the program started.
    ASSERT_TRUE(program.KeysToMain("alt+h"));
    ASSERT_TRUE(desktop.Keys("Return"));
    const auto box = desktop.WaitForWindow("Vistrel");
    ASSERT_TRUE(box) << "no message box";
    ASSERT_TRUE(desktop.Activate(box->id));
    ASSERT_TRUE(desktop.Keys("Return"));
    EXPECT_TRUE(desktop.WaitUntilGone("Vistrel"));
    EXPECT_TRUE(desktop.Viewable("Vistrel Help - Welcome to Vistrel").empty());

    // With the file there, the viewer opens its first page.
    const fs::path book = fs::path(testsupport::ProgramBinary()).parent_path() / "tarsenhelp.chm";
    fs::copy_file(book, program.File("tarsenhelp.chm"));
    ASSERT_TRUE(program.KeysToMain("alt+h"));
    ASSERT_TRUE(desktop.Keys("Return"));
    EXPECT_TRUE(desktop.WaitForWindow("Vistrel Help - Welcome to Vistrel"));
    EXPECT_TRUE(desktop.Viewable("Vistrel").empty()) << "a message box as well";
}

} // namespace
