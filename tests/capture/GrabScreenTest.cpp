// The screen grabber: clamping to the display, the pointer drawn with its
// hot spot on the pixel it points at, and every failing step.
#include "capture/CaptureWnd.h"
#include "platform/shell/ScriptedShell.h"
#include "tests/support/DisplayTest.h"

using namespace testsupport;

namespace {

// Pixels are written 0xRRGGBB, the reverse of the byte order in a Windows COLORREF.
constexpr std::uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kYellow = 0xFFFF00;

class GrabScreen : public DisplayTest<24> {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        screen->Fill(0, 0, 640, 480, kWhite);
        screen->Fill(0, 0, 50, 50, kRed);
        // A 16 x 16 blue pointer whose hot spot (5, 7) alone is yellow.
        screen->SetPointer(16, 5, 7, kBlue, kYellow);
    }

    // GrabScreen hands its bitmap to the caller, so it is deleted here once the pixels are copied
    // out. The null check is an EXPECT because ASSERT macros return without a value and compile
    // only in void functions.
    Picture Take(int l, int t, int r, int b, bool cursor) {
        wnd.m_bIncludeCursor = cursor;
        HBITMAP bitmap = wnd.GrabScreen(l, t, r, b);
        EXPECT_NE(bitmap, nullptr);
        Picture p = FromBitmap(bitmap);
        DeleteObject(bitmap);
        return p;
    }

    // Members are destroyed in reverse order: the window goes first, then the scope that installs
    // the shell, and the shell itself last.
    platform::ScriptedShell shell;
    platform::ScopedShell useShell{shell};
    CCaptureWnd wnd;
};

} // namespace

TEST_F(GrabScreen, CutsTheRectangleToTheDisplay) {
    // The left and top are cut from -10 to 0, so the picture is 100 wide and not 110, and its
    // pixel (0, 0) is the display's own corner. The red square ends at 49, which makes a shift of
    // even one pixel visible.
    const Picture corner = Take(-10, -10, 100, 100, false);
    EXPECT_EQ(corner.width, 100);
    EXPECT_EQ(corner.height, 100);
    EXPECT_EQ(corner.At(0, 0), kRed);
    EXPECT_EQ(corner.At(49, 49), kRed);
    EXPECT_EQ(corner.At(50, 50), kWhite);

    // 700 is cut to the display's width of 640, leaving 640 - 600 = 40 columns; below, 500 is cut
    // to 480, leaving 10 rows.
    const Picture right = Take(600, 10, 700, 30, false);
    EXPECT_EQ(right.width, 40);
    EXPECT_EQ(right.height, 20);
    const Picture bottom = Take(10, 470, 30, 500, false);
    EXPECT_EQ(bottom.height, 10);
    EXPECT_TRUE(shell.Messages().empty());
}

TEST_F(GrabScreen, PicturesMatchTheScreenPixelForPixel) {
    screen->Fill(100, 60, 33, 21, kBlue);
    screen->Fill(120, 70, 7, 5, kYellow);
    const Picture grabbed = Take(90, 55, 150, 95, false);
    // Snapshot takes a width and height where Take has a right and bottom: 150 - 90 = 60 and 95 -
    // 55 = 40. The off-centre blocks would show swapped rows or a wrong row length.
    const Picture seen = screen->Snapshot(90, 55, 60, 40);
    EXPECT_EQ(grabbed.rgb, seen.rgb);
}

TEST_F(GrabScreen, PointerHotSpotLandsOnThePixelPointedAt) {
    // With the hot spot at (5, 7), the shape starts at 50 - 5 = 45 and 50 - 7 = 43. Without the
    // pointer (50, 50) is white, just past the red square, so yellow there can only be the hot
    // spot.
    screen->MovePointer(50, 50);
    const Picture with = Take(-10, -10, 100, 100, true);
    EXPECT_EQ(with.At(50, 50), kYellow);
    EXPECT_EQ(with.At(49, 50), kBlue);
    EXPECT_EQ(with.At(50, 49), kBlue);
    EXPECT_EQ(with.At(45, 43), kBlue) << "top-left corner of the shape";
    EXPECT_EQ(with.At(44, 43), kRed) << "left of the shape";

    const Picture without = Take(-10, -10, 100, 100, false);
    EXPECT_EQ(without.At(50, 50), kWhite);
}

TEST_F(GrabScreen, PointerIsClippedToThePicture) {
    // Straddling the left edge: the hot spot at column 2, the shape from -3.
    screen->MovePointer(202, 300);
    // The picture starts at (200, 280), so the pointer at (202, 300) falls on column 2, row 20.
    // The shape's first three columns are cut off and column 0 shows its fourth.
    const Picture straddling = Take(200, 280, 260, 320, true);
    EXPECT_EQ(straddling.At(2, 20), kYellow);
    EXPECT_EQ(straddling.At(0, 20), kBlue);

    // Wholly outside: the same as without the pointer.
    screen->MovePointer(400, 400);
    EXPECT_EQ(Take(200, 280, 260, 320, true).rgb, Take(200, 280, 260, 320, false).rgb);
}

TEST_F(GrabScreen, EveryGrabIsANewBitmap) {
    // Both bitmaps are alive when compared; had the first been deleted, its handle could have been
    // used again for the second. Each needs its own DeleteObject.
    HBITMAP a = wnd.GrabScreen(0, 0, 10, 10);
    HBITMAP b = wnd.GrabScreen(0, 0, 10, 10);
    EXPECT_NE(a, b);
    DeleteObject(a);
    DeleteObject(b);
}

TEST_F(GrabScreen, AFailingStepShowsItsTextAndReleasesEverything) {
    struct Case {
        const char* call;
        // The number of calls let through before the failing one. SelectObject appears twice
        // because its first and second calls fail with different texts.
        int skip;
        RECT rect;
        const char* text;
    };
    const Case cases[] = {
        {nullptr, 0, {5, 5, 5, 10}, "NULL Area Specified"},
        {nullptr, 0, {5, 10, 9, 10}, "NULL Area Specified"},
        {"CreateDC", 0, {0, 0, 10, 10}, "Can not create display DC"},
        {"CreateCompatibleDC", 0, {0, 0, 10, 10}, "Can not create compatible DC"},
        {"CreateCompatibleBitmap", 0, {0, 0, 10, 10}, "Can not create compatible bitmap"},
        {"SelectObject", 0, {0, 0, 10, 10}, "Can not select old object"},
        {"BitBlt", 0, {0, 0, 10, 10}, "Can not read screen memory"},
        {"SelectObject", 1, {0, 0, 10, 10}, "Can not select object"},
    };
    for (const Case& c : cases) {
        shell.Clear();
        platform::fault::Disarm();
        if (c.call)
            platform::fault::Arm(c.call, c.skip);
        else
            platform::fault::Arm("CreateDC", 1000); // only counts
        // Both flags start at 1: m_bHaveImage so that the 0 expected below proves the failed grab
        // cleared it, and the cursor flag so that the grab is asked for the pointer too.
        wnd.m_bHaveImage = 1;
        wnd.m_bIncludeCursor = 1;
        EXPECT_EQ(wnd.GrabScreen(c.rect.left, c.rect.top, c.rect.right, c.rect.bottom), nullptr)
            << c.text;
        EXPECT_EQ(shell.Messages(), std::vector<std::string>{c.text});
        EXPECT_EQ(wnd.m_bHaveImage, 0) << c.text;
        // The count covers what was made before the failing step as well, so a later failure must
        // release more. The test must hold no GDI object of its own here.
        EXPECT_EQ(platform::gdi::LiveObjects(), 0u) << c.text;
        if (!c.call) {
            EXPECT_EQ(platform::fault::Calls("CreateDC"), 0) << "an empty area opens nothing";
        }
    }
}

TEST_F(GrabScreen, APointerThatCannotBeHadLeavesThePictureWithoutIt) {
    // (20, 20) lies in the red square and would turn yellow if the pointer were drawn. Take also
    // checks that a bitmap came back, so losing the pointer must not fail the grab.
    screen->MovePointer(20, 20);
    for (const char* call : {"GetCursor", "GetCursorPos", "GetIconInfo"}) {
        platform::fault::Scoped fault(call);
        EXPECT_EQ(Take(0, 0, 40, 40, true).At(20, 20), kRed) << call;
    }
    EXPECT_TRUE(shell.Messages().empty());
}
