// What the program says when another program already holds recording keys.
#include "app/RecordingKeys.h"
#include "tests/support/WxOnDisplay.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

// Holds Ctrl+Shift with each of `keys` on the display, as another program would.
class OtherProgram {
public:
    // A connection of its own makes this a separate client to the X server, so its grabs conflict
    // with those made on another connection.
    explicit OtherProgram(std::initializer_list<KeySym> keys)
        : m_dpy(XOpenDisplay(testsupport::WxOnDisplay::Name().c_str())) {
        for (KeySym key : keys)
            XGrabKey(m_dpy, XKeysymToKeycode(m_dpy, key), ControlMask | ShiftMask,
                     DefaultRootWindow(m_dpy), False, GrabModeAsync, GrabModeAsync);
        // Xlib only queues the grabs; the round trip makes sure the server holds them before the
        // constructor returns.
        XSync(m_dpy, False);
    }
    // Closing the connection releases its grabs.
    ~OtherProgram() { XCloseDisplay(m_dpy); }

private:
    Display* m_dpy;
};

} // namespace

TEST(RecordingKeysHeld, AreNamedInOneMessageAndNothingIsSaidWhenAllAreOurs) {
    // Starts after "does" or "do", so one key and several share it.
    const std::string rest = " not reach Vistrel. The toolbar's Start, Pause and Stop buttons "
                             "still work.";
    EXPECT_EQ(RecordingKeys([](int) {}).HeldMessage(), "");
    {
        // The block frees F12 before the next holder grabs it, which would otherwise fail with
        // BadAccess.
        OtherProgram other({XK_F12});
        EXPECT_EQ(RecordingKeys([](int) {}).HeldMessage(),
                  "Ctrl+Shift+F12 is held by another program, so it does" + rest);
    }
    OtherProgram other({XK_F10, XK_F12, XK_F11});
    EXPECT_EQ(RecordingKeys([](int) {}).HeldMessage(),
              "Ctrl+Shift+F10, Ctrl+Shift+F12 and Ctrl+Shift+F11 are held by another program, so "
              "they do" +
                  rest);
}
