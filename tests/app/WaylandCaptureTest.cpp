// `vistrel --screenshot` and `vistrel --record` on a Wayland desktop, where
// the screen comes from the desktop portal's screen cast: a headless sway
// showing a detailed picture, compared with grim's screenshots of it.
#include "tests/support/WaylandDesktop.h"
#include "tests/vfw/MovieOracle.h"

#include <cstdlib>
#include <filesystem>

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
    CommandResult Vistrel(const std::string& arguments) const {
        return desktop.Run(std::string(std::getenv("VISTREL_BINARY")) + " " + arguments);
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

} // namespace

TEST_F(WaylandCapture, StillsOfTheWholeOutputAndOfAnAreaEqualTheCompositorsScreenshot) {
    // Twice: the portal's second cast of a still screen sends nothing unasked.
    for (const char* name : {"first.bmp", "second.bmp"}) {
        const std::string still = desktop.Home() + "/" + name;
        const CommandResult run = Vistrel("--screenshot " + still);
        ASSERT_EQ(run.exitCode, 0) << run.err << desktop.Log();
        const auto picture = ReadWithImageMagick(still);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, 1280);
        EXPECT_EQ(picture->height, 800);
        EXPECT_TRUE(picture->rgb == screen.rgb) << name << " differs from grim's";
    }
    const std::string area = desktop.Home() + "/area.bmp";
    ASSERT_EQ(Vistrel("--screenshot " + area + " --area 100,50,420,290").exitCode, 0);
    const auto picture = ReadWithImageMagick(area);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(picture->rgb == Area(100, 50, 320, 240).rgb);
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
    const Picture area = Area(100, 50, 320, 240);
    for (int index : {0, frames / 2, frames - 1})
        EXPECT_TRUE(Frame(movie, index, 320, 240).rgb == area.rgb) << "frame " << index;
}

TEST_F(WaylandCapture, ACastThatEndsMidRecordingEndsItWithWhatWasRecordedSaved) {
    const std::string movie = desktop.Home() + "/cut.avi";
    const std::string vistrel = std::string(std::getenv("VISTREL_BINARY")) + " --record " + movie +
                                " --area 100,50,420,290 --seconds 8 --codec ffv1";
    // The portal's backend goes two seconds in, and its stream with it.
    const CommandResult run =
        desktop.Run("(sleep 2; pkill -f \"build/xdg-desktop-portal-wlr$\") & " + vistrel);
    EXPECT_EQ(run.exitCode, 3) << run.err;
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
    ASSERT_EQ(desktop.Run("pkill -f \"build/xdg-desktop-portal-wlr$\"; sleep 0.5").exitCode, 0);
    const std::string still = desktop.Home() + "/refused.bmp";
    const CommandResult run = Vistrel("--screenshot " + still);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("through the desktop portal's screen cast, and that failed: the "
                           "desktop refused the screen cast"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(still));
}
