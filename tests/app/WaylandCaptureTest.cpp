// `vistrel --screenshot` and `vistrel --record` on a Wayland desktop, where
// the screen comes from the desktop portal's screen cast: a headless sway
// showing a detailed picture, compared with grim's screenshots of it.
#include "tests/support/Launch.h"
#include "tests/support/ProgramBinary.h"
#include "tests/support/Wait.h"
#include "tests/support/WaylandDesktop.h"
#include "tests/vfw/MovieOracle.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

class WaylandCapture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.Ready()) << desktop.Log();
        // A picture with every pixel its own, so that a shifted, scaled or
        // stale grab cannot pass.
        const std::string picture = desktop.Home() + "/background.png";
        ASSERT_EQ(RunCommand("convert -size 1280x800 -seed 7 plasma:fractal " + picture +
                             " && chmod a+r " + picture)
                      .exitCode,
                  0);
        ASSERT_TRUE(desktop.ShowBackground(picture));
        ASSERT_EQ(desktop.Run("grim " + desktop.Home() + "/grim.png").exitCode, 0);
        screen = ReadWithImageMagick(desktop.Home() + "/grim.png").value_or(Picture{});
        ASSERT_EQ(screen.width, 1280);
    }
    // On the desktop; `arguments` as one line.
    Launch OnDesktop(const std::string& arguments) const {
        return {.args = Words(arguments), .desktop = &desktop};
    }
    CommandResult Vistrel(const std::string& arguments) const {
        return RunToEnd(OnDesktop(arguments));
    }
    // The program run on a terminal with `arguments`, and `action` run once
    // its status line there says it has recorded `seconds` (the portal's
    // handshake alone can take a second or more under load). What it said
    // on the terminal is the result's standard error.
    CommandResult VistrelThen(const std::string& arguments, int seconds,
                              const std::string& action) const {
        const std::string said = desktop.Home() + "/vistrel.tty";
        const std::string wait = "vi=0; until grep -q \"Recording 0:00:0" +
                                 std::to_string(seconds) + "\" " + said +
                                 " || [ $vi -ge 600 ]; do sleep 0.05; vi=$((vi+1)); done";
        return desktop.Run("script -qefc " + ShellQuoted(CommandLine(OnDesktop(arguments))) + " " +
                           said + " >/dev/null & vp=$!; " + wait + "; " + action +
                           "; wait $vp; vs=$?; cat " + said + " >&2; exit $vs");
    }
    // The part of grim's screenshot a grab of `x, y, w, h` must equal.
    Picture Area(int x, int y, int w, int h) const {
        Picture p{w, h, {}};
        for (int row = y; row < y + h; ++row)
            for (int col = x; col < x + w; ++col)
                p.rgb.push_back(screen.At(col, row));
        return p;
    }

    WaylandDesktop desktop;
    Picture screen;
};

// A decoded frame (BGR24, top-down) as a picture.
Picture Frame(const std::string& movie, int index, int w, int h) {
    const std::vector<std::uint8_t> bgr = vfwtest::DecodeVideoFrame(movie, index);
    Picture p{w, h, {}};
    for (std::size_t i = 0; i + 2 < bgr.size(); i += 3)
        p.rgb.push_back(std::uint32_t(bgr[i + 2]) << 16 | std::uint32_t(bgr[i + 1]) << 8 | bgr[i]);
    return p;
}

// A still asked for, and the rectangle of the cast monitor's screenshot, in
// the desktop's logical pixels, that it must equal.
struct Grab {
    const char* area;
    int x, y, w, h;
};

// How the monitor is set up before the stills are taken.
struct Monitor {
    const char* name;
    const char* setUp;   // swaymsg commands; none for the desktop as it starts
    const char* xScreen; // the X screen's size once XWayland has the set-up
    int scale;           // physical pixels a logical pixel spans, each way
    std::vector<Grab> grabs;
};

void PrintTo(const Monitor& m, std::ostream* os) {
    *os << m.name;
}

const Monitor kMonitors[] = {
    // The whole output twice: the portal's second cast of a still screen
    // sends nothing unasked.
    {"AtTheOrigin",
     "",
     "1280x800",
     1,
     {{"", 0, 0, 1280, 800}, {"", 0, 0, 1280, 800}, {" --area 100,50,420,290", 100, 50, 320, 240}}},
    // At scale 2 the desktop, X windows and the areas asked for measure
    // 640x400 while the cast sends 1280x800: each pixel grabbed is the one
    // at the centre of its two by two.
    {"ScaledByTwo",
     "swaymsg output HEADLESS-1 scale 2",
     "640x400",
     2,
     {{"", 0, 0, 640, 400}, {" --area 100,50,420,290", 100, 50, 320, 240}}},
    // The cast monitor right of a wider one; wlroots' portal still says it
    // lies at the origin.
    {"AwayFromTheOrigin",
     "swaymsg create_output && swaymsg output HEADLESS-2 pos 0 0 res 1920x1080 && "
     "swaymsg output HEADLESS-1 pos 1920 0",
     "3200x1080",
     1,
     {{" --area 2020,50,2340,290", 100, 50, 320, 240}}},
};

class WaylandMonitor : public WaylandCapture, public ::testing::WithParamInterface<Monitor> {};

} // namespace

// Stills of the whole output and of areas equal grim's screenshot of the
// cast monitor, pixel for pixel, however the monitor is scaled or placed.
TEST_P(WaylandMonitor, StillsEqualTheCompositorsScreenshot) {
    const Monitor& m = GetParam();
    const std::string shot = desktop.Home() + "/monitor.png";
    if (*m.setUp) {
        ASSERT_EQ(desktop.Run(std::string(m.setUp) + " >/dev/null").exitCode, 0) << desktop.Log();
    }
    // XWayland learns of the monitors from the compositor in its own time;
    // the program places areas by what X says of them.
    ASSERT_TRUE(WaitUntil([&] {
        return desktop.Run("xwininfo -root")
                   .out.find("-geometry " + std::string(m.xScreen) + "+0+0") != std::string::npos;
    })) << desktop.Run("xwininfo -root").out;
    ASSERT_EQ(desktop.Run("grim -o HEADLESS-1 " + shot).exitCode, 0) << desktop.Log();
    const Picture physical = ReadWithImageMagick(shot).value_or(Picture{});
    ASSERT_EQ(physical.width, 1280);
    const int centre = m.scale / 2;
    for (const Grab& g : m.grabs) {
        const std::string still = desktop.Home() + "/still.bmp";
        const CommandResult run = Vistrel("--screenshot " + still + g.area);
        ASSERT_EQ(run.exitCode, 0) << run.err << desktop.Log();
        const auto picture = ReadWithImageMagick(still);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, g.w) << g.area;
        EXPECT_EQ(picture->height, g.h) << g.area;
        Picture expected{g.w, g.h, {}};
        for (int row = g.y; row < g.y + g.h; ++row)
            for (int col = g.x; col < g.x + g.w; ++col)
                expected.rgb.push_back(physical.At(m.scale * col + centre, m.scale * row + centre));
        EXPECT_TRUE(picture->rgb == expected.rgb)
            << "the still" << g.area << " differs from grim's";
    }
}

INSTANTIATE_TEST_SUITE_P(Each, WaylandMonitor, ::testing::ValuesIn(kMonitors),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(WaylandCapture, ThePortalIsAskedForThePointerOnlyWhenGrabsShowIt) {
    // The compositor draws the pointer into the cast or leaves it out, as
    // asked (a headless one has no pointer to draw): its portal's log shows
    // what each cast asked for, hidden (1) or embedded (2).
    const std::string still = desktop.Home() + "/pointer.bmp";
    ASSERT_EQ(Vistrel("--screenshot " + still).exitCode, 0);
    ASSERT_EQ(Vistrel("--screenshot " + still + " --cursor").exitCode, 0);
    ASSERT_EQ(Vistrel("--record " + desktop.Home() +
                      "/pointer.avi --area 0,0,64,64 --seconds 1 --codec ffv1")
                  .exitCode,
              0);
    const std::string log = desktop.Log();
    std::vector<char> asked;
    for (std::size_t at = log.find("cursor_mode:"); at != std::string::npos;
         at = log.find("cursor_mode:", at + 1))
        asked.push_back(log[at + 12]);
    EXPECT_EQ(std::string(asked.begin(), asked.end()), "121") << log;
}

TEST_F(WaylandCapture, AnAreaRecordingOfAStillScreenHoldsItInEveryFrameAtTheRate) {
    const std::string movie = desktop.Home() + "/film.avi";
    const CommandResult run =
        Vistrel("--record " + movie + " --area 100,50,420,290 --seconds 3 --codec ffv1");
    ASSERT_EQ(run.exitCode, 0) << run.err << desktop.Log();
    EXPECT_TRUE(vfwtest::HasVideo(movie, "ffv1", 320, 240));
    const vfwtest::Fields video = vfwtest::Probe(movie).Stream("video");
    EXPECT_NEAR(std::stod(video.at("duration")), 3.0, 0.1);
    const int frames = std::stoi(video.at("nb_frames"));
    EXPECT_NEAR(frames / std::stod(video.at("duration")), 15, 0.5)
        << "a still screen sends no frames: the last one is repeated at the rate";
    // No new picture from the cast is no change: those ticks are repeats,
    // chunks of length zero that no decoder sees as pictures.
    const std::vector<vfwtest::IndexedChunk> index = vfwtest::GstIndex(movie, 0);
    ASSERT_EQ(index.size(), std::size_t(frames));
    std::size_t empty = 0;
    for (const vfwtest::IndexedChunk& chunk : index)
        empty += chunk.size == 0;
    EXPECT_GE(empty, index.size() * 3 / 4) << "of " << index.size() << " ticks";
    EXPECT_EQ(int(vfwtest::DecodedFrameTimes(movie).size()), frames - int(empty));
    const Picture area = Area(100, 50, 320, 240);
    for (int at : {0, frames / 2, frames - 1})
        EXPECT_TRUE(Frame(movie, at, 320, 240).rgb == area.rgb) << "frame " << at;
}

TEST_F(WaylandCapture, AnAreaRecordingFollowsTheScreenAsItChanges) {
    // The picture turned upside down a second in: the first frame holds the
    // old screen, the last the new one, each exactly.
    const std::string turned = desktop.Home() + "/turned.png";
    ASSERT_EQ(RunCommand("convert " + desktop.Home() + "/background.png -flip " + turned +
                         " && chmod a+r " + turned)
                  .exitCode,
              0);
    const std::string movie = desktop.Home() + "/changing.avi";
    const CommandResult run =
        VistrelThen("--record " + movie + " --area 100,50,420,290 --seconds 3 --codec ffv1", 1,
                    "swaymsg output HEADLESS-1 bg " + turned + " stretch >/dev/null");
    ASSERT_EQ(run.exitCode, 0) << run.err << desktop.Log();
    const int frames = std::stoi(vfwtest::Probe(movie).Stream("video").at("nb_frames"));
    EXPECT_TRUE(Frame(movie, 0, 320, 240).rgb == Area(100, 50, 320, 240).rgb);
    ASSERT_EQ(desktop.Run("grim " + desktop.Home() + "/grim.png").exitCode, 0);
    screen = ReadWithImageMagick(desktop.Home() + "/grim.png").value_or(Picture{});
    EXPECT_TRUE(Frame(movie, frames - 1, 320, 240).rgb == Area(100, 50, 320, 240).rgb);
}

TEST_F(WaylandCapture, ACastThatEndsMidRecordingEndsItWithWhatWasRecordedSaved) {
    const std::string movie = desktop.Home() + "/cut.avi";
    // The portal's backend goes two seconds in, and its stream with it.
    const CommandResult run =
        VistrelThen("--record " + movie + " --area 100,50,420,290 --seconds 8 --codec ffv1", 2,
                    desktop.EndPortalBackend());
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find("the screen cast ended; the recording ends here"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("what was recorded is saved"), std::string::npos) << run.err;
    const vfwtest::Fields video = vfwtest::Probe(movie).Stream("video");
    ASSERT_TRUE(video.count("duration")) << "the movie is kept";
    EXPECT_GT(std::stod(video.at("duration")), 1.0);
    EXPECT_LT(std::stod(video.at("duration")), 3.0);
    const int frames = std::stoi(video.at("nb_frames"));
    EXPECT_TRUE(Frame(movie, frames - 1, 320, 240).rgb == Area(100, 50, 320, 240).rgb);
}

TEST_F(WaylandCapture, APortalThatRefusesIsSaidAndNothingIsWritten) {
    // Without the rebuilt backend, the portal starts Debian's own, which
    // refuses every cast on a machine without a GPU.
    // Started before it is asked, so that a slow start under load does not
    // take the time the request is given.
    const std::string backend = "org.freedesktop.impl.portal.desktop.wlr";
    ASSERT_EQ(desktop
                  .Run(desktop.EndPortalBackend() + "; gdbus wait --session --activate " + backend +
                       " --timeout 60 " + backend)
                  .exitCode,
              0);
    const std::string still = desktop.Home() + "/refused.bmp";
    const CommandResult run = Vistrel("--screenshot " + still);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("through the desktop portal's screen cast, and that failed: the "
                           "desktop refused the screen cast"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(still));
}

namespace {

// Keys through a virtual keyboard of the compositor (to the focused window),
// with pauses, so that XWayland sees each one.
std::string Keys(const std::string& keys) {
    return "wtype -s 300 " + keys + " -s 300";
}

// The centre of the pure red of the enabled Start button in `shot`.
std::optional<POINT> StartButton(const Picture& shot) {
    long sx = 0, sy = 0, n = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (const std::uint32_t p = shot.At(x, y);
                (p >> 16) > 0xD0 && ((p >> 8) & 0xFF) < 0x40 && (p & 0xFF) < 0x40)
                sx += x, sy += y, ++n;
    if (n < 20)
        return std::nullopt;
    return POINT{LONG(sx / n), LONG(sy / n)};
}

} // namespace

TEST_F(WaylandCapture, TheWindowRecordsAnAreaDraggedOnAStillOfTheScreen) {
    const std::string home = desktop.Home();
    const auto run = [&](const std::string& command) { return desktop.Run(command).exitCode; };
    const auto until = [&](const std::string& command) {
        return WaitUntil([&] { return run(command) == 0; });
    };
    // Small and aside, so that the area shows the desktop's picture; asked
    // again until sway has the window: X sees it mapped before sway has made
    // a window of it.
    const std::string place = "swaymsg '[title=\"^ - Quillon Utility$\"] floating enable, resize "
                              "set 640 360, move position 620 420' >/dev/null";
    // Where X has the window, whose clicks go by it: sway places it on the
    // screen, and tells X in X's own time.
    const auto where = [&] {
        std::istringstream said(
            desktop.Run("xdotool search --name '^ - Quillon Utility$' getwindowgeometry --shell")
                .out);
        std::map<std::string, LONG> v;
        for (std::string line; std::getline(said, line);)
            if (const auto eq = line.find('='); eq != std::string::npos)
                v[line.substr(0, eq)] = LONG(std::atol(line.c_str() + eq + 1));
        return RECT{v["X"], v["Y"], v["X"] + v["WIDTH"], v["Y"] + v["HEIGHT"]};
    };
    ASSERT_EQ(
        RunToEnd({.after = " >" + home + "/window.log 2>&1 & echo $! >" + home + "/window.pid",
                  .desktop = &desktop})
            .exitCode,
        0);
    struct Ender {
        const WaylandDesktop& d;
        ~Ender() { d.Run("kill $(cat " + d.Home() + "/window.pid)"); }
    } ender{desktop};
    ASSERT_TRUE(until(place));
    // The splash screen, the program's window without a name, takes any key
    // while it shows; it was mapped before the main window.
    ASSERT_TRUE(until("! xdotool search --all --onlyvisible --pid $(cat " + home +
                      "/window.pid) --name '^$'"));
    // Placed before the splash's two seconds began to run out: X has it
    // there too by now.
    const RECT aside = where();

    ASSERT_EQ(run(Keys("-M alt -s 200 c -s 200 -m alt -s 300 v")), 0) << "Capture > Video Capture";
    ASSERT_TRUE(until("xdotool search --onlyvisible --name \"^capture window$\""));
    // The X server keeps the order of the press, the moves and the release.
    ASSERT_EQ(run("xdotool mousemove 100 150 mousedown 1 mousemove 250 250 mousemove 420 390 "
                  "mouseup 1"),
              0);
    ASSERT_TRUE(until("! xdotool search --onlyvisible --name \"^capture window$\""));

    // The window went while the area was marked and comes back as a new
    // window, which sway tiles over the whole output: it is put aside again.
    // Start is clicked once the window is back for X and on the screen: X
    // has its corner in its place (a picture drawn for the tile can still
    // come after the resize and undo it, but the corner, which the clicks go
    // by, stays), and two screenshots in a row show Start enabled at the
    // same spot inside it, so that the window is not being drawn anew (it
    // enables Start in its own time: under load, after the selection has
    // gone).
    ASSERT_TRUE(until(place));
    std::optional<POINT> start, shown;
    RECT back{};
    ASSERT_TRUE(WaitUntil([&] {
        back = where();
        if (back.left != aside.left || back.top != aside.top) {
            shown.reset();
            return false;
        }
        if (run("grim " + home + "/ready.png") != 0)
            return false;
        const std::optional<POINT> before = shown;
        shown = StartButton(ReadWithImageMagick(home + "/ready.png").value_or(Picture{}));
        if (!shown || shown->x < back.left || shown->x >= back.right || shown->y < back.top ||
            shown->y >= back.bottom || !before || before->x != shown->x || before->y != shown->y)
            return false;
        start = shown;
        return true;
    })) << "Start is enabled once an area is marked; X has the window at "
        << back.left << "," << back.top << " " << back.right - back.left << "x"
        << back.bottom - back.top << ", it was at " << aside.left << "," << aside.top << " "
        << aside.right - aside.left << "x" << aside.bottom - aside.top << "\n"
        << desktop.Run("cat " + home + "/window.log").out;
    ASSERT_EQ(run("xdotool mousemove " + std::to_string(start->x) + " " + std::to_string(start->y) +
                  " click 1"),
              0);
    ASSERT_TRUE(until("xdotool search --onlyvisible --name \"^Supported Compressors$\""))
        << desktop.Run("cat " + home + "/window.log").out;
    ASSERT_EQ(run(Keys("-k Return")), 0);
    // The caption leads with the time recorded.
    ASSERT_TRUE(until("xdotool search --onlyvisible --name \"^Recording 0:00:0[2-9].* - Quillon "
                      "Utility$\""));
    ASSERT_EQ(run("grim " + home + "/recording.png"), 0);
    // Stop lies two buttons to the right of Start.
    ASSERT_EQ(run("xdotool mousemove " + std::to_string(start->x + 80) + " " +
                  std::to_string(start->y) + " click 1"),
              0);
    ASSERT_TRUE(until("xdotool search --onlyvisible --name \"^Save As$\""));
    // Ticks go on under the dialog: the caption must not count on. Nothing
    // marks ticks that change nothing, so a second of them, the caption's
    // step, is let pass.
    SleepMs(1200);
    EXPECT_NE(run("xdotool search --onlyvisible --name \"^Recording \""), 0)
        << "the caption tells no running time while the save dialog is up";
    const std::string movie = home + "/dragged.avi";
    ASSERT_EQ(run(Keys("-M ctrl -s 200 a -s 200 -m ctrl -s 100 '" + movie + "' -s 200 -k Return")),
              0);
    ASSERT_TRUE(until("test -s " + movie +
                      " && ! xdotool search --onlyvisible --name "
                      "\"^Save As$\""));

    const vfwtest::Fields video = vfwtest::Probe(movie).Stream("video");
    ASSERT_TRUE(video.count("nb_frames"));
    EXPECT_EQ(video.at("width"), "320");
    EXPECT_EQ(video.at("height"), "240");
    const Picture shot = ReadWithImageMagick(home + "/recording.png").value_or(Picture{});
    Picture area{320, 240, {}};
    for (int y = 150; y < 390; ++y)
        for (int x = 100; x < 420; ++x)
            area.rgb.push_back(shot.At(x, y));
    EXPECT_TRUE(area.rgb == Area(100, 150, 320, 240).rgb)
        << "the area shows the desktop's picture: the window is aside";
    // The green strips frame the area on the screen, just outside it.
    int green = 0;
    for (int y = 140; y < 150; ++y)
        for (int x = 100; x < 420; ++x)
            if (const std::uint32_t p = shot.At(x, y); p != screen.At(x, y) &&
                                                       ((p >> 8) & 0xFF) > 0xA0 &&
                                                       (p >> 16) < 0x60 && (p & 0xFF) < 0x60)
                ++green;
    EXPECT_GT(green, 600) << "the strip above the area shows";
    const int frames = std::stoi(video.at("nb_frames"));
    EXPECT_TRUE(Frame(movie, frames / 2, 320, 240).rgb == area.rgb)
        << "the dragged area, without the strips around it";

    // Capture > Exit: the portal's token is kept, so the person picks once.
    ASSERT_EQ(run(Keys("-M alt -s 200 c -s 200 -m alt -s 300 x")), 0);
    ASSERT_TRUE(until("! kill -0 $(cat " + home + "/window.pid)"));
    const std::string profile =
        RunCommand("cat '" + home + "/../config/Local AppWizard-Generated Applications/Vistrel'")
            .out;
    EXPECT_NE(profile.find("[Screen\\ Cast]\nRestore\\ Token="), std::string::npos) << profile;
}
