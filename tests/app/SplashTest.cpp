// The start-up switches, the splash screen and its input filter, in-process
// on a private X server.
#include "app/CommandLineInfo.h"
#include "app/SplashWnd.h"
#include "platform/Fault.h"
#include "res/Resource.h"
#include "res/WxPictures.h"
#include "tests/support/TestScreen.h"
#include "tests/support/WxOnDisplay.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/event.h>
#include <wx/image.h>
#include <wx/toplevel.h>

using testsupport::RunEventsUntil;

namespace {

// One command line and what parsing it must give. The arguments go to ParseCommandLine as listed,
// with no program name in front.
struct SwitchCase {
    std::vector<std::string> args;
    bool showSplash;
    std::string file;
};

TEST(CommandLineInfo, SwitchesAndFile) {
    // A switch counts in either case and after a slash or a dash, but only as a whole word:
    // "/Embeddings" leaves the splash on. A leading slash alone does not make a switch, since
    // "/tmp/film.vis" is taken as the file, and of several names the first wins, so "a" and "b"
    // give "a".
    const SwitchCase cases[] = {
        {{}, true, ""},
        {{"/Embedding"}, false, ""},
        {{"-embedding"}, false, ""},
        {{"/AUTOMATION"}, false, ""},
        {{"-Automation", "film.vis"}, false, "film.vis"},
        {{"film.vis"}, true, "film.vis"},
        {{"/tmp/film.vis"}, true, "/tmp/film.vis"},
        {{"/Unregister", "a", "b"}, true, "a"},
        {{"/Embeddings"}, true, ""},
    };
    for (const SwitchCase& c : cases) {
        // A fresh one for each case, so no result carries over from the case before.
        CCommandLineInfo info;
        ParseCommandLine(c.args, info);
        const std::string line = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(info.m_bShowSplash, c.showSplash) << line;
        EXPECT_EQ(info.m_strFileName, c.file) << line;
    }
}

// The active splash and the enabled flag are static to CSplashWnd, so they outlive a test and have
// to be put back after each one.
class Splash : public ::testing::Test {
protected:
    void TearDown() override {
        if (CSplashWnd::Active())
            CSplashWnd::Active()->HideSplash();
        CSplashWnd::EnableSplash(FALSE);
        // The condition is never true, so events run for the full 0.05 s.
        RunEventsUntil([] { return false; }, 0.05); // deferred deletions
    }

    // Null when no splash could be made; a splash already up is returned as it is.
    static CSplashWnd* Show() {
        CSplashWnd::EnableSplash(TRUE);
        CSplashWnd::ShowSplash(nullptr);
        return CSplashWnd::Active();
    }
};

TEST_F(Splash, ShowsThePictureCentredOnTheScreen) {
    CSplashWnd* splash = Show();
    ASSERT_NE(splash, nullptr);
    const wxBitmap picture = LoadResourceBitmap(IDB_SPLASH);
    EXPECT_EQ(splash->GetSize(), picture.GetSize());
    EXPECT_EQ(splash->GetPosition(),
              wxPoint((640 - picture.GetWidth()) / 2, (480 - picture.GetHeight()) / 2));

    // What the screen shows there is the picture.
    const wxImage image = picture.ConvertToImage();
    testsupport::TestScreen screen(getenv("DISPLAY"));
    const wxPoint at = splash->GetPosition();
    // Packed as 0xRRGGBB to compare with PixelAt: red 255, green 128, blue 0 gives 0xFF8000.
    const auto pixel = [&](int x, int y) {
        return std::uint32_t(image.GetRed(x, y)) << 16 | std::uint32_t(image.GetGreen(x, y)) << 8 |
               image.GetBlue(x, y);
    };
    // Each point must lie inside the picture, which therefore has to be at least 291 x 171.
    const wxPoint points[] = {{10, 10}, {150, 3}, {150, 87}, {290, 170}};
    const auto shown = [&] {
        for (const wxPoint p : points)
            if (screen.PixelAt(at.x + p.x, at.y + p.y) != pixel(p.x, p.y))
                return false;
        return true;
    };
    // Painting happens as events run, so the screen is polled for up to 5 s instead of being read
    // once.
    EXPECT_TRUE(RunEventsUntil(shown, 5));
}

TEST_F(Splash, DisabledOrAlreadyShownMakesNoOther) {
    CSplashWnd::EnableSplash(FALSE);
    CSplashWnd::ShowSplash(nullptr);
    EXPECT_EQ(CSplashWnd::Active(), nullptr);
    CSplashWnd* first = Show();
    ASSERT_NE(first, nullptr);
    CSplashWnd::ShowSplash(nullptr);
    EXPECT_EQ(CSplashWnd::Active(), first);
}

TEST_F(Splash, WithoutItsPictureThereIsNoSplashAndNoWindow) {
    // Counted before the failed attempt, so a window left half made would show as one more.
    const std::size_t windows = wxTopLevelWindows.GetCount();
    {
        // The fault lasts until the end of this block; the Show() after it loads the picture
        // normally.
        platform::fault::Scoped missing("LoadBitmap");
        EXPECT_EQ(Show(), nullptr);
    }
    EXPECT_EQ(wxTopLevelWindows.GetCount(), windows);
    EXPECT_NE(Show(), nullptr) << "the next start has its picture again";
}

TEST_F(Splash, GoesByItselfAfterTwoSeconds) {
    ASSERT_NE(Show(), nullptr);
    // Together the two waits bracket the time: still up after 1.5 s, gone at most 3 s later.
    EXPECT_FALSE(RunEventsUntil([] { return CSplashWnd::Active() == nullptr; }, 1.5));
    EXPECT_TRUE(RunEventsUntil([] { return CSplashWnd::Active() == nullptr; }, 3));
}

TEST_F(Splash, PressesHideItAndAreSwallowedOtherInputPasses) {
    const wxEventType presses[] = {wxEVT_KEY_DOWN, wxEVT_CHAR_HOOK, wxEVT_LEFT_DOWN,
                                   wxEVT_RIGHT_DOWN, wxEVT_MIDDLE_DOWN};
    const wxEventType others[] = {wxEVT_KEY_UP,  wxEVT_CHAR,     wxEVT_MOTION,
                                  wxEVT_LEFT_UP, wxEVT_RIGHT_UP, wxEVT_PAINT};
    // A press hides the splash, so each round shows a new one.
    for (const wxEventType press : presses) {
        ASSERT_NE(Show(), nullptr);
        for (const wxEventType other : others) {
            // A plain command event carrying the other type: for these the filter has to decide by
            // the type, whatever the event's class.
            wxCommandEvent event(other);
            EXPECT_FALSE(CSplashWnd::FilterAppMessage(event)) << other;
            EXPECT_NE(CSplashWnd::Active(), nullptr) << other;
        }
        wxKeyEvent event(press);
        // A different time for each press, because an event with the time of the press that hid
        // the splash counts as part of that press.
        event.SetTimestamp(1000 + press);
        EXPECT_TRUE(CSplashWnd::FilterAppMessage(event)) << press;
        EXPECT_EQ(CSplashWnd::Active(), nullptr) << press;
        RunEventsUntil([] { return false; }, 0.05);
    }
}

// The time stamp is what ties events to one press: 4242 is swallowed even after the splash has
// gone, while 4343 is a new press and passes, even as a key down that would have hidden a splash.
TEST_F(Splash, TheRestOfTheHidingKeyPressIsSwallowedTooThenAllPasses) {
    ASSERT_NE(Show(), nullptr);
    wxKeyEvent hook(wxEVT_CHAR_HOOK);
    hook.SetTimestamp(4242);
    EXPECT_TRUE(CSplashWnd::FilterAppMessage(hook));
    // The toolkit delivers the same press again as key down and character.
    for (const wxEventType type : {wxEventType(wxEVT_KEY_DOWN), wxEventType(wxEVT_CHAR)}) {
        wxKeyEvent same(type);
        same.SetTimestamp(4242);
        EXPECT_TRUE(CSplashWnd::FilterAppMessage(same)) << type;
    }
    for (const wxEventType type :
         {wxEventType(wxEVT_KEY_DOWN), wxEventType(wxEVT_LEFT_DOWN), wxEventType(wxEVT_CHAR)}) {
        wxKeyEvent next(type);
        next.SetTimestamp(4343);
        EXPECT_FALSE(CSplashWnd::FilterAppMessage(next)) << type;
    }
}

} // namespace
