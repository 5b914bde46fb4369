// The window on a Wayland desktop while the desktop portal has not answered
// its request for a screen cast: the window goes on answering the person,
// and the compositor's question belongs to it. The portal's backend is held
// (SIGSTOP), so that the request waits in the portal as it does while a
// person reads the compositor's dialog; the bus's own monitor shows what
// was asked and answered.
#include "tests/support/WaylandDesktop.h"

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>

using namespace testsupport;

namespace {

constexpr const char* kMainWindow = "xdotool search --onlyvisible --name \"^ - Quillon Utility$\"";
constexpr const char* kAbout = "xdotool search --onlyvisible --name \"^About Morvane$\"";
constexpr const char* kSelection = "xdotool search --onlyvisible --name \"^capture window$\"";

// Keys through a virtual keyboard of the compositor (to the focused window),
// with pauses, so that XWayland sees each one.
std::string Keys(const std::string& keys) {
    return "wtype -s 300 " + keys + " -s 300";
}

class PortalWait : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(desktop.Ready()) << desktop.Log(); }
    void TearDown() override {
        desktop.Run(desktop.ReleasePortalBackend());
        desktop.Run("kill $(cat " + desktop.Home() + "/*.pid)");
    }
    int Run(const std::string& command) const { return desktop.Run(command).exitCode; }
    // Whether `command` succeeds within 10 s.
    bool Until(const std::string& command) const {
        for (int i = 0; i < 100; ++i) {
            if (Run(command) == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // `command` in the background, its output in `name`.log.
    int Background(const std::string& command, const std::string& name) const {
        const std::string file = desktop.Home() + "/" + name;
        return Run(command + " >" + file + ".log 2>&1 & echo $! >" + file + ".pid");
    }
    std::string Read(const std::string& name) const {
        return desktop.Run("cat " + desktop.Home() + "/" + name).out;
    }

    WaylandDesktop desktop;
};

} // namespace

TEST_F(PortalWait, TheWindowAnswersWhileThePortalHasNotAndItsDialogIsTheWindows) {
    ASSERT_EQ(Background("dbus-monitor --session "
                         "type=method_call,interface=org.freedesktop.portal.ScreenCast "
                         "type=signal,interface=org.freedesktop.portal.Request",
                         "bus"),
              0);
    // No splash, which would take the first keys.
    ASSERT_EQ(Background(desktop.Program() + " /Embedding", "window"), 0);
    ASSERT_TRUE(Until(kMainWindow)) << Read("window.log");
    const std::string window = desktop.Run(kMainWindow).out;

    ASSERT_EQ(Run(desktop.HoldPortalBackend()), 0);
    ASSERT_EQ(Run(Keys("-M alt -s 200 c -s 200 -m alt -s 300 v")), 0) << "Capture > Video Capture";
    ASSERT_TRUE(Until("grep -q member=CreateSession " + desktop.Home() + "/bus.log"))
        << Read("bus.log");

    // Help > About, and Enter closes it, while the portal says nothing.
    ASSERT_EQ(Run(Keys("-M alt -s 200 h -s 200 -m alt -s 300 a")), 0);
    EXPECT_TRUE(Until(kAbout)) << "the window answers its keys while the portal is asked";
    ASSERT_EQ(Run(Keys("-k Return")), 0);
    EXPECT_TRUE(Until(std::string("! ") + kAbout));
    EXPECT_EQ(Read("bus.log").find("member=Response"), std::string::npos)
        << "the portal had not answered meanwhile";
    EXPECT_NE(Run(kSelection), 0);

    // Once the portal answers, the selection opens.
    ASSERT_EQ(Run(desktop.ReleasePortalBackend()), 0);
    EXPECT_TRUE(Until(kSelection)) << Read("window.log");
    // The compositor's question (where it asks one) belongs to the window:
    // it is the parent window of the Start call.
    char parent[40];
    std::snprintf(parent, sizeof parent, "string \"x11:%lx\"", std::stoul(window));
    const std::string bus = Read("bus.log");
    const std::size_t start = bus.find("member=Start");
    ASSERT_NE(start, std::string::npos) << bus;
    EXPECT_EQ(bus.find("string ", start), bus.find(parent, start)) << bus;
}
