// Keys taken on the whole display, pressed through XTEST (xdotool) on a
// private Xvfb with no window of ours focused, and served as the program's
// event loop serves its window events.
#include "platform/window/GlobalKeys.h"
#include "platform/window/Wnd.h"
#include "tests/support/DisplayTest.h"

// Xlib after GoogleTest: its macros would rename GoogleTest's types.
#include "platform/gdi/XDisplay.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <chrono>
#include <poll.h>
#include <vector>

using namespace testsupport;

namespace {

// Sends simulated key presses in through the display server, runs the event loop by hand and
// compares the ids that the callback recorded. Keys are taken before they are pressed, since a
// press goes only to grabs that already exist. A second connection to the same display plays a
// rival client, so refusals and releases are seen from the other side. Lock keys are state of the
// display, so they are switched back after each test.
constexpr int kStart = 1, kStop = 2;
constexpr unsigned long kCapsLockLed = 1, kNumLockLed = 2;

class GlobalKeysTest : public DisplayTest<24> {
protected:
    // A lock key toggles, so each is pressed only if its light is on; a blind press could turn it
    // on. This runs before the base class's teardown because it still needs the display.
    void TearDown() override {
        Press("Num_Lock", NumLockOn());
        Press("Caps_Lock", CapsLockOn());
        DisplayTest::TearDown();
    }

    // Sends keys through XTEST and serves the events for a moment.
    void Press(const std::string& sequence, bool really = true) {
        if (!really)
            return;
        const CommandResult r = RunCommand("DISPLAY=" + DisplayName() + " xdotool key " + sequence);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        // Events may arrive after xdotool has ended. The loop runs its full 200 ms even once
        // something came, so that unwanted presses also get time to show up.
        pollfd p{platform::window::WindowEventFd(), POLLIN, 0};
        while (std::chrono::steady_clock::now() < end) {
            platform::window::ProcessWindowEvents();
            poll(&p, 1, 10);
        }
    }

    bool LockOn(unsigned long bit) {
        Display* dpy = XOpenDisplay(DisplayName().c_str());
        XKeyboardState state{};
        XGetKeyboardControl(dpy, &state);
        XCloseDisplay(dpy);
        return state.led_mask & bit;
    }
    bool CapsLockOn() { return LockOn(kCapsLockLed); }
    bool NumLockOn() { return LockOn(kNumLockLed); }

    // Declared before keys, whose callback writes to it, so it is built first and destroyed after
    // it.
    std::vector<int> pressed;
    platform::window::GlobalKeys keys{[this](int id) { pressed.push_back(id); }};
};

// Another client of the display, holding a key as another program would.
class OtherProgram {
public:
    explicit OtherProgram(const std::string& display) : m_dpy(XOpenDisplay(display.c_str())) {}
    ~OtherProgram() { XCloseDisplay(m_dpy); }
    // False when the key is held by someone else.
    bool Hold(KeySym key, unsigned modifiers) {
        s_refused = false;
        // Errors of earlier requests go to the old handler first. Xlib reports a refused grab only
        // later, as an error event, so the second sync must finish before the old handler is put
        // back.
        XSync(m_dpy, False);
        auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) {
            s_refused = true;
            return 0;
        });
        XGrabKey(m_dpy, XKeysymToKeycode(m_dpy, key), modifiers, DefaultRootWindow(m_dpy), False,
                 GrabModeAsync, GrabModeAsync);
        XSync(m_dpy, False);
        XSetErrorHandler(previous);
        return !s_refused;
    }

private:
    static inline bool s_refused = false;
    Display* m_dpy;
};

} // namespace

TEST_F(GlobalKeysTest, AKeyTakenArrivesWithEitherLockOnOrOffAndOnlyWithItsModifiers) {
    ASSERT_TRUE(keys.Take(kStart, XK_F10, ControlMask | ShiftMask));
    ASSERT_TRUE(keys.Take(kStop, XK_F11, ControlMask | ShiftMask));
    Press("ctrl+shift+F10 ctrl+shift+F11");
    EXPECT_EQ(pressed, (std::vector<int>{kStart, kStop}));

    pressed.clear();
    Press("F10 ctrl+F10 shift+F11 ctrl+alt+shift+F10");
    EXPECT_TRUE(pressed.empty()) << "other modifiers are other keys";

    const struct {
        const char* toggle;
        unsigned long led;
    } locks[] = {{"Num_Lock", kNumLockLed}, {"Caps_Lock", kCapsLockLed}};
    for (const auto& lock : locks) {
        // Locks stay on between rounds, so the Caps Lock round runs with Num Lock on as well.
        Press(lock.toggle);
        ASSERT_TRUE(LockOn(lock.led)) << lock.toggle;
        pressed.clear();
        Press("ctrl+shift+F10");
        EXPECT_EQ(pressed, std::vector<int>{kStart}) << "with " << lock.toggle << " on";
    }
}

TEST_F(GlobalKeysTest, AKeyAnotherProgramHoldsIsRefusedAndTheOthersStillWork) {
    OtherProgram other(DisplayName());
    // Held with Num Lock on only: the key is still another program's then.
    ASSERT_TRUE(other.Hold(XK_F12, ControlMask | ShiftMask | Mod2Mask));
    EXPECT_FALSE(keys.Take(3, XK_F12, ControlMask | ShiftMask));
    ASSERT_TRUE(keys.Take(kStart, XK_F10, ControlMask | ShiftMask));
    // Num Lock is off here, so the rival's grab does not match this F12; a grab left behind by the
    // failed Take would add id 3.
    Press("ctrl+shift+F12 ctrl+shift+F10");
    EXPECT_EQ(pressed, std::vector<int>{kStart}) << "nothing of the refused key was kept";
}

TEST_F(GlobalKeysTest, KeysAreLetGoWhenTheirOwnerEnds) {
    OtherProgram other(DisplayName());
    {
        platform::window::GlobalKeys taken([](int) {});
        ASSERT_TRUE(taken.Take(kStart, XK_F10, ControlMask | ShiftMask));
        EXPECT_FALSE(other.Hold(XK_F10, ControlMask | ShiftMask | LockMask));
    }
    // The ungrabs were only flushed: the server may still serve another
    // client's request before them. A round trip on the program's own
    // connection is the moment it has served them.
    XSync(platform::gdi::XDisplay::Get()->Dpy(), False);
    EXPECT_TRUE(other.Hold(XK_F10, ControlMask | ShiftMask | LockMask));
}
