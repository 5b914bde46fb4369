// Under a Wayland session the X display is XWayland, where grabs of the
// screen fail or come out black: the program captures through the desktop
// portal instead, and where there is none (no session bus here) it says so
// instead of capturing, on the command line and in the window. A real
// Xwayland comes from a headless weston; the environment's signs are tried
// on Xvfb.
#include "tests/support/ChildProcess.h"
#include "tests/support/DisplayTest.h"
#include "tests/support/Launch.h"
#include "tests/support/Wait.h"

#include <filesystem>
#include <sys/stat.h>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

constexpr const char* kSays = "This desktop is a Wayland session, where Vistrel captures the "
                              "screen through the desktop portal's screen cast, and that failed: "
                              "there is no session bus";

// weston on no screen at all, with XWayland: its X display name, once up.
class HeadlessWeston {
public:
    HeadlessWeston() {
        ::chmod(m_runtime.Path().c_str(), 0700);
        m_weston = std::make_unique<ChildProcess>(
            std::vector<std::string>{"weston", "--backend=headless-backend.so", "--xwayland",
                                     "--shell=kiosk-shell.so", "--socket=wayland-test",
                                     "--width=1280", "--height=800"},
            std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", m_runtime.Path()}});
        if (!m_weston->WaitForErr("xserver listening on display :", 20000))
            return;
        const std::string err = m_weston->Err();
        const auto at = err.find("xserver listening on display :") + 29;
        m_display = err.substr(at, err.find_first_not_of(":0123456789", at) - at);
    }
    const std::string& Display() const { return m_display; }
    std::string Log() const { return m_weston->Err(); }

private:
    TempDir m_runtime;
    std::unique_ptr<ChildProcess> m_weston;
    std::string m_display;
};

std::unique_ptr<ChildProcess> Vistrel(const std::vector<std::string>& args,
                                      const std::map<std::string, std::string>& env) {
    return Start({.args = args, .env = env});
}

} // namespace

TEST(XWayland, ARealXwaylandIsToldFromItsOutputsAndNothingIsCaptured) {
    HeadlessWeston weston;
    ASSERT_FALSE(weston.Display().empty()) << weston.Log();
    TempDir out, home;
    // No sign in the environment: the display itself gives it away.
    const std::map<std::string, std::string> env{
        {"DISPLAY", weston.Display()},   {"WAYLAND_DISPLAY", ""},
        {"XDG_SESSION_TYPE", "x11"},     {"DBUS_SESSION_BUS_ADDRESS", ""},
        {"XDG_RUNTIME_DIR", out.Path()}, {"HOME", home.Path()},
        {"TMPDIR", out.Path()}};
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--screenshot", out.File("still.bmp")},
          std::vector<std::string>{"--record", out.File("film.avi"), "--area", "0,0,320,240",
                                   "--seconds", "2"}}) {
        auto vistrel = Vistrel(args, env);
        EXPECT_EQ(vistrel->Wait(20000), 1) << vistrel->Err();
        EXPECT_NE(vistrel->Err().find(kSays), std::string::npos) << vistrel->Err();
    }
    EXPECT_TRUE(fs::is_empty(out.Path())) << "no black picture, no temporary movie";

    // The window says so once, in a message box of its own.
    auto window = Vistrel({"/Embedding"}, env);
    EXPECT_TRUE(WaitUntil([&] {
        return RunCommand("DISPLAY=" + weston.Display() + " xdotool search --name '^Vistrel$'")
                   .exitCode == 0;
    })) << window->Err();
}

namespace {

class WaylandSigns : public DisplayTest<24> {};

} // namespace

TEST_F(WaylandSigns, InTheEnvironmentAreEnoughUnlessTheDisplayIsNamedRealByThePerson) {
    TempDir out;
    const auto still = [&](std::map<std::string, std::string> env) {
        env["DISPLAY"] = DisplayName();
        env["DBUS_SESSION_BUS_ADDRESS"] = "";
        env["XDG_RUNTIME_DIR"] = out.Path();
        auto vistrel = Vistrel({"--screenshot", out.File("still.bmp")}, env);
        const int status = vistrel->Wait(20000);
        const bool said = vistrel->Err().find(kSays) != std::string::npos;
        return std::make_pair(status, said);
    };
    EXPECT_EQ(still({{"WAYLAND_DISPLAY", "wayland-0"}}), std::make_pair(1, true));
    EXPECT_EQ(still({{"XDG_SESSION_TYPE", "wayland"}}), std::make_pair(1, true));
    EXPECT_EQ(still({{"VISTREL_CAPTURE", "portal"}}), std::make_pair(1, true));
    EXPECT_FALSE(fs::exists(out.File("still.bmp")));
    EXPECT_EQ(still({{"WAYLAND_DISPLAY", "wayland-0"}, {"VISTREL_CAPTURE", "x11"}}),
              std::make_pair(0, false));
    EXPECT_TRUE(fs::exists(out.File("still.bmp")));
}

// A mistake in the arguments is said as such before the portal is asked
// (which may show the person a dialog): status 2 and the argument's own
// message, not the portal's.
TEST_F(WaylandSigns, AMistakeInTheArgumentsIsSaidBeforeThePortalIsAsked) {
    TempDir out;
    const std::map<std::string, std::string> env{{"DISPLAY", DisplayName()},
                                                 {"WAYLAND_DISPLAY", "wayland-0"},
                                                 {"DBUS_SESSION_BUS_ADDRESS", ""},
                                                 {"XDG_RUNTIME_DIR", out.Path()},
                                                 {"TMPDIR", out.Path()}};
    const struct {
        std::vector<std::string> args;
        std::string says;
    } mistakes[] = {
        {{"--record", out.File("film.avi"), "--area", "2000,2000,2400,2400", "--seconds", "2"},
         "the area 2000,2000,2400,2400 shows nothing of the screen, which is 640 x 480 pixels"},
        {{"--screenshot", out.File("missing/still.bmp")},
         "the folder " + out.File("missing") + " does not exist"},
    };
    for (const auto& mistake : mistakes) {
        auto vistrel = Vistrel(mistake.args, env);
        EXPECT_EQ(vistrel->Wait(20000), 2) << vistrel->Err();
        EXPECT_NE(vistrel->Err().find(mistake.says), std::string::npos) << vistrel->Err();
        EXPECT_EQ(vistrel->Err().find("desktop portal"), std::string::npos) << vistrel->Err();
    }
    EXPECT_TRUE(fs::is_empty(out.Path()));
}
