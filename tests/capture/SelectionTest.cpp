// The selection window driven as a person drives it: XTEST pointer input
// (xdotool) on a private Xvfb, the window's events served as the program's
// event loop serves them.
#include "capture/CaptureWnd.h"
#include "platform/shell/ScriptedShell.h"
#include "tests/support/DisplayTest.h"
#include "tests/support/MainWindowDouble.h"

#include <chrono>
#include <functional>
#include <poll.h>

using namespace testsupport;

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF, kBlue = 0x0000FF, kRed = 0xFF0000;

class Selection : public DisplayTest<24> {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        screen->Fill(0, 0, 640, 480, kWhite);
        screen->Fill(300, 200, 120, 90, kBlue);
        screen->Fill(40, 40, 60, 60, kRed);
    }

    // A failed assertion can leave the selection window open, so it is closed here, ahead of the
    // base class's teardown.
    void TearDown() override {
        wnd.DestroyWindow();
        wnd.ResetSelection();
        DisplayTest::TearDown();
    }

    // Creates the window over the whole screen as the capture commands do.
    void Open(int mode) {
        ASSERT_TRUE(wnd.CreateEx(
            WS_EX_TOPMOST | WS_EX_TRANSPARENT,
            AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW, nullptr, nullptr, nullptr),
            "capture window", WS_POPUP | WS_VISIBLE | WS_BORDER, 0, 0,
            GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr));
        // Mode and selection are set once the window exists. Until a drag or pick fills them, the
        // corners read -1, which tests below rely on.
        wnd.SetMode(mode);
        wnd.ResetSelection();
    }

    // Sends pointer input through XTEST and serves the window's events.
    void Drive(const std::string& actions) {
        const CommandResult r = RunCommand("DISPLAY=" + DisplayName() + " xdotool " + actions);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The condition is never true, so this serves events for the full 300 ms: xdotool may exit
        // before its input has reached the window.
        Pump([] { return false; }, 300);
    }

    // Serves events until done() holds or the time is up. The poll sleeps at most 10 ms, so a
    // condition that changes without a window event is still noticed, and the last call after the
    // loop serves what arrived during the final wait.
    void Pump(const std::function<bool()>& done, int milliseconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        pollfd p{platform::window::WindowEventFd(), POLLIN, 0};
        while (!done() && std::chrono::steady_clock::now() < end) {
            platform::window::ProcessWindowEvents();
            poll(&p, 1, 10);
        }
        platform::window::ProcessWindowEvents();
    }

    platform::ScriptedShell shell;
    platform::ScopedShell useShell{shell};
    MainWindowDouble mainWindow;
    CCaptureWnd wnd;
};

BITMAP Describe(const CBitmap& bitmap) {
    // Zeroed first, so a bitmap that cannot be described reads as 0 x 0 and not as stray values.
    BITMAP bm{};
    bitmap.GetBitmap(&bm);
    return bm;
}

} // namespace

TEST_F(Selection, AreaDragGrabsInsideTheNormalisedCorners) {
    Open(CAPTURE_AREA);
    // The drag runs up and to the left, so the corners must be swapped into order. The grab leaves
    // out the first row and column, starting at (21, 31): 100 - 21 = 79 wide and 80 - 31 = 49
    // high.
    Drive("mousemove 100 80 mousedown 1 mousemove 60 50 mousemove 20 30 mouseup 1");
    EXPECT_EQ(wnd.m_hWnd, nullptr) << "the window closes at the release";
    EXPECT_EQ(wnd.m_ptStart.x, 20);
    EXPECT_EQ(wnd.m_ptStart.y, 30);
    EXPECT_EQ(wnd.m_ptEnd.x, 100);
    EXPECT_EQ(wnd.m_ptEnd.y, 80);
    ASSERT_EQ(wnd.m_bHaveImage, 1);
    EXPECT_EQ(Describe(wnd.m_bitmap).bmWidth, 79);
    EXPECT_EQ(Describe(wnd.m_bitmap).bmHeight, 49);
    // The picture holds the screen, not the rubber band.
    EXPECT_EQ(FromBitmap(wnd.m_bitmap).rgb, screen->Snapshot(21, 31, 79, 49).rgb);
    EXPECT_EQ(mainWindow.events, std::vector<std::string>{"show 9"});
}

TEST_F(Selection, TheRubberBandLeavesTheScreenAsItWas) {
    const Picture before = screen->Snapshot(0, 0, 640, 480);
    Open(CAPTURE_VIDEO_AREA);
    // The button stays down, so the band is still drawn when the next snapshot is taken. Its right
    // edge is then column 349; the earlier band to (200, 150) had its bottom edge on row 149,
    // which must be white again. The last band crosses both white and blue, so erasing it has to
    // restore either colour.
    Drive("mousemove 30 30 mousedown 1 mousemove 200 150 mousemove 350 250");
    const Picture during = screen->Snapshot(0, 0, 640, 480);
    EXPECT_EQ(during.At(349, 100), 0x000000) << "white under the band's edge shows inverted";
    EXPECT_EQ(during.At(100, 149), kWhite) << "the band drawn before is gone";
    Drive("mousemove 350 250 mousemove 350 250 mouseup 1");
    EXPECT_EQ(screen->Snapshot(0, 0, 640, 480).rgb, before.rgb);
}

TEST_F(Selection, VideoAreaMarksTheAreaAndTellsTheViewAfterClosing) {
    Open(CAPTURE_VIDEO_AREA);
    // A 10 x 10 still is put in place first, so the checks at the end can tell that marking a
    // video area neither replaces nor drops it.
    wnd.m_bitmap.Attach(wnd.GrabScreen(0, 0, 10, 10));
    wnd.m_bHaveImage = 1;
    bool closedFirst = false;
    // The state is sampled while the message is being delivered; looked at after the drag, it
    // could not show whether the window closed before or after the view was told.
    mainWindow.onMessage = [&](UINT) { closedFirst = wnd.m_hWnd == nullptr && wnd.m_bAreaReady; };
    Drive("mousemove 250 200 mousedown 1 mousemove 100 90 mousemove 50 60 mouseup 1");
    EXPECT_EQ(wnd.m_bAreaReady, 1);
    EXPECT_EQ(wnd.m_ptStart.x, 50);
    EXPECT_EQ(wnd.m_ptStart.y, 60);
    EXPECT_EQ(wnd.m_ptEnd.x, 250);
    EXPECT_EQ(wnd.m_ptEnd.y, 200);
    EXPECT_EQ(mainWindow.events, (std::vector<std::string>{"show 9", "message 514"}));
    EXPECT_TRUE(closedFirst);
    EXPECT_EQ(wnd.m_bHaveImage, 1) << "the still picture is not touched";
    EXPECT_EQ(Describe(wnd.m_bitmap).bmWidth, 10);
}

TEST_F(Selection, FullScreenClickGrabsTheWholeDisplay) {
    Open(CAPTURE_FULLSCREEN);
    Drive("mousemove 123 45 click 1");
    ASSERT_EQ(wnd.m_bHaveImage, 1);
    // The end corner is exclusive, one past the last pixel, and where the click landed plays no
    // part.
    EXPECT_EQ(wnd.m_ptEnd.x, 640);
    EXPECT_EQ(wnd.m_ptEnd.y, 480);
    EXPECT_EQ(FromBitmap(wnd.m_bitmap).rgb, screen->Snapshot(0, 0, 640, 480).rgb);
}

TEST_F(Selection, WindowPickGrabsTheWindowUnderThePointer) {
    Open(CAPTURE_WINDOW);
    // The blue block is a window of its own, lying beneath the selection window. It is picked by
    // the moves and taken by the click; its right and bottom are 300 + 120 = 420 and 200 + 90 =
    // 290.
    Drive("mousemove 310 210 mousemove 350 250 click 1");
    EXPECT_EQ(wnd.m_ptStart.x, 300);
    EXPECT_EQ(wnd.m_ptStart.y, 200);
    EXPECT_EQ(wnd.m_ptEnd.x, 420);
    EXPECT_EQ(wnd.m_ptEnd.y, 290);
    ASSERT_EQ(wnd.m_bHaveImage, 1);
    const Picture p = FromBitmap(wnd.m_bitmap);
    EXPECT_EQ(p.width, 120);
    EXPECT_EQ(p.At(0, 0), kBlue);
    EXPECT_EQ(p.At(119, 89), kBlue);
}

TEST_F(Selection, AClickBeforeAnyMoveInWindowModeSelectsNothing) {
    Open(CAPTURE_WINDOW);
    // The handlers are called directly because driving a real pointer to the spot would send a
    // move first, and that move would pick a window. With nothing picked the area is empty, which
    // is reported, and the window still closes.
    wnd.OnLButtonDown(0, CPoint(5, 5));
    wnd.OnLButtonUp(0, CPoint(5, 5));
    EXPECT_EQ(shell.Messages(), std::vector<std::string>{"NULL Area Specified"});
    EXPECT_EQ(wnd.m_bHaveImage, 0);
    EXPECT_EQ(wnd.m_hWnd, nullptr);
}

TEST_F(Selection, APressAndReleaseWithoutAMoveGrabsUpToThePressPoint) {
    Open(CAPTURE_AREA);
    // Only the end corner is set, by the press. With the start still at -1, the grab begins one
    // pixel further, at 0, and so measures 30 x 20.
    Drive("mousemove 30 20 click 1");
    EXPECT_EQ(wnd.m_ptStart.x, -1);
    EXPECT_EQ(wnd.m_ptEnd.x, 30);
    ASSERT_EQ(wnd.m_bHaveImage, 1);
    EXPECT_EQ(Describe(wnd.m_bitmap).bmWidth, 30);
    EXPECT_EQ(Describe(wnd.m_bitmap).bmHeight, 20);
}

TEST_F(Selection, BorderStripsIgnoreThePointer) {
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    ASSERT_TRUE(wnd.CreateEx(
        WS_EX_TOPMOST, AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW, nullptr, green, nullptr),
        "capture window1", WS_POPUP | WS_VISIBLE | WS_BORDER, 100, 100, 200, 5, nullptr, nullptr));
    wnd.SetMode(CAPTURE_BORDER);
    // The strip covers rows 100 to 104, so this whole drag happens on it. In border mode it must
    // neither close the window, set a corner nor draw a band over the green.
    Drive("mousemove 150 102 mousedown 1 mousemove 180 102 mouseup 1");
    EXPECT_NE(wnd.m_hWnd, nullptr);
    EXPECT_EQ(wnd.m_ptStart.x, -1);
    EXPECT_EQ(wnd.m_ptEnd.x, -1);
    EXPECT_EQ(screen->PixelAt(150, 102), 0x00FF00);
    EXPECT_TRUE(mainWindow.events.empty());
    // The window goes before the brush that paints its background.
    wnd.DestroyWindow();
    DeleteObject(green);
}
