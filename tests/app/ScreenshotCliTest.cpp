// `vistrel --screenshot` as a person runs it: the real binary on a display
// with known content, its files read by ImageMagick.
#include "tests/support/DisplayTest.h"
#include "tests/support/Launch.h"
#include "tests/support/Pictures.h"
#include "tests/support/ProgramBinary.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/Wait.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;
namespace fs = std::filesystem;
using testsupport::Picture;

namespace {

constexpr std::uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kYellow = 0xFFFF00;

template <class Base> class Screenshot : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        this->screen->Fill(0, 0, 640, 480, kWhite);
        this->screen->Fill(10, 10, 200, 100, kRed);
        this->screen->Fill(300, 200, 64, 48, kBlue);
    }

    // On this display; `args` as one line.
    Launch Here(const std::string& args) {
        return {.args = Words(args), .env = {{"DISPLAY", this->DisplayName()}}};
    }
    CommandResult Vistrel(const std::string& args) { return RunToEnd(Here(args)); }

    // `--screenshot - | convert png:- ...`: the picture ImageMagick read
    // from the pipe, or nothing when either failed or the program said
    // anything. What went through the pipe is kept as piped.png.
    std::optional<Picture> Piped(const std::string& args = "") {
        Launch piped = Here("--screenshot - " + args);
        piped.before = "{ ";
        piped.after = " 2>'" + dir.File("err") + "'; echo $? >'" + dir.File("status") +
                      "'; } | tee '" + dir.File("piped.png") + "' | /usr/bin/convert png:- '" +
                      dir.File("piped.bmp") + "'";
        const CommandResult r = RunToEnd(piped);
        const std::vector<unsigned char> status = ReadFile(dir.File("status"));
        if (r.exitCode != 0 || std::string(status.begin(), status.end()) != "0\n" ||
            !ReadFile(dir.File("err")).empty())
            return std::nullopt;
        return ReadWithImageMagick(dir.File("piped.bmp"));
    }

    std::uint32_t HeaderWord(const std::string& path, std::size_t offset) {
        const std::vector<unsigned char> bytes = ReadFile(path);
        std::uint32_t v = 0;
        if (bytes.size() >= offset + 4)
            std::memcpy(&v, bytes.data() + offset, 4);
        return v;
    }

    TempDir dir;
};

using Depth24 = Screenshot<DisplayTest<24>>;
using Depth16 = Screenshot<DisplayTest<16>>;
using Depth8 = Screenshot<DisplayTest<8>>;

} // namespace

namespace {

template <class Fixture> class EachDepth : public Fixture {};
using Depths = ::testing::Types<Depth24, Depth16, Depth8>;
TYPED_TEST_SUITE(EachDepth, Depths);

} // namespace

// The whole screen with its exact pixels, at the display's depth with the
// colour table that depth needs.
TYPED_TEST(EachDepth, TheWholeScreenWithItsExactPixels) {
    const std::string file = this->dir.File("screen.bmp");
    const CommandResult r = this->Vistrel("--screenshot " + file);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::uint32_t colours = TypeParam::kBmpColours;
    EXPECT_EQ(this->HeaderWord(file, 10), 54 + 4 * colours) << "bfOffBits";
    EXPECT_EQ(this->HeaderWord(file, 46), colours) << "biClrUsed";
    const auto picture = ReadWithImageMagick(file);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->width, 640);
    EXPECT_EQ(picture->height, 480);
    EXPECT_EQ(picture->rgb, this->screen->Snapshot(0, 0, 640, 480).rgb);
}

// Into a pipe, as PNG: the screen's pixels at each depth.
TYPED_TEST(EachDepth, IntoAPipeAsPngWithTheScreensPixels) {
    const auto picture = this->Piped();
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->width, 640);
    EXPECT_EQ(picture->height, 480);
    EXPECT_EQ(picture->rgb, this->screen->Snapshot(0, 0, 640, 480).rgb);
}

TEST_F(Depth24, AnAreaRightAndBottomExclusive) {
    const std::string file = dir.File("area.bmp");
    ASSERT_EQ(Vistrel("--screenshot " + file + " --area 290,190,370,260").exitCode, 0);
    const auto picture = ReadWithImageMagick(file);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->width, 80);
    EXPECT_EQ(picture->height, 70);
    EXPECT_EQ(picture->rgb, screen->Snapshot(290, 190, 80, 70).rgb);
}

TEST_F(Depth24, ThePointersHotSpotOnThePixelItPointsAt) {
    screen->SetPointer(16, 5, 7, kBlue, kYellow);
    screen->MovePointer(100, 50);
    const std::string file = dir.File("cursor.bmp");
    ASSERT_EQ(Vistrel("--screenshot " + file + " --cursor --area 50,20,150,80").exitCode, 0);
    const auto picture = ReadWithImageMagick(file);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->At(50, 30), kYellow);
    EXPECT_EQ(picture->At(51, 30), kBlue);
    EXPECT_EQ(picture->At(50, 31), kBlue);
}

TEST_F(Depth24, FailuresAreReportedAndExitNonZero) {
    // Refused before the grab (status 2), with the reason.
    const CommandResult empty = Vistrel("--screenshot " + dir.File("e.bmp") + " --area 5,5,5,50");
    EXPECT_EQ(empty.exitCode, 2);
    EXPECT_NE(empty.err.find("the area 5,5,5,50 shows nothing of the screen, which is 640 x 480"),
              std::string::npos)
        << empty.err;
    EXPECT_FALSE(fs::exists(dir.File("e.bmp")));

    const CommandResult missing = Vistrel("--screenshot " + dir.File("no/such/folder.bmp"));
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("the folder " + dir.File("no/such") + " does not exist"),
              std::string::npos)
        << missing.err;
    EXPECT_FALSE(fs::exists(dir.File("no")));

    const CommandResult noDisplay =
        RunToEnd({.args = {"--screenshot", dir.File("x.bmp")}, .unset = {"DISPLAY"}});
    EXPECT_NE(noDisplay.exitCode, 0);
    EXPECT_NE(noDisplay.err.find("cannot open the X display"), std::string::npos) << noDisplay.err;
}

// A still onto a full disk: the picture that had the name stays whole, and
// the message says which file and why.
TEST_F(Depth24, AFullDiskLeavesTheOldPictureWhole) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    TempDir mounts;
    SmallDisk disk(mounts.File("disk"), 1 << 20);
    ASSERT_TRUE(disk.Ready());
    const std::string keep = disk.File("keep.bmp");
    ASSERT_EQ(Vistrel("--screenshot " + keep + " --area 0,0,100,100").exitCode, 0);
    const std::vector<unsigned char> before = ReadFile(keep);
    disk.Fill();

    const CommandResult full = Vistrel("--screenshot " + keep);
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_NE(full.err.find("Could not write in to file " + keep + ": No space left on device"),
              std::string::npos)
        << full.err;
    EXPECT_EQ(full.out, "") << "no path announced for a picture not written";
    EXPECT_EQ(ReadFile(keep), before);
    const auto picture = ReadWithImageMagick(keep);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->rgb, screen->Snapshot(0, 0, 100, 100).rgb);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(disk.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"filler", "keep.bmp"})) << "no part left";
}

// A still cut off by a kill (the file-size limit's SIGXFSZ, a few blocks into
// the picture) leaves its part beside the old picture, and the next
// --recover removes it once its process is gone.
TEST_F(Depth24, APartThatAKillLeftIsRemovedByTheNextRecover) {
    TempDir temp;
    const std::string keep = dir.File("keep.bmp");
    ASSERT_EQ(Vistrel("--screenshot " + keep + " --area 0,0,100,100").exitCode, 0);
    const std::vector<unsigned char> before = ReadFile(keep);
    Launch cut = Here("--screenshot " + keep);
    cut.env["TMPDIR"] = temp.Path();
    cut.before = "ulimit -f 100; ";
    const CommandResult killed = RunToEnd(cut);
    ASSERT_EQ(killed.exitCode, 128 + SIGXFSZ) << killed.err;
    std::vector<std::string> parts;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        if (entry.path().filename().string().rfind("keep.bmp.part", 0) == 0)
            parts.push_back(entry.path().string());
    ASSERT_EQ(parts.size(), 1u) << "the kill left the part it was writing";
    EXPECT_EQ(ReadFile(keep), before);

    TempDir out;
    const CommandResult recovered =
        RunToEnd({.args = {"--recover", out.Path()}, .env = {{"TMPDIR", temp.Path()}}});
    EXPECT_EQ(recovered.exitCode, 0) << recovered.err;
    EXPECT_NE(recovered.err.find(parts[0] + ", left by a save that was cut off, removed"),
              std::string::npos)
        << recovered.err;
    EXPECT_FALSE(fs::exists(parts[0]));
    EXPECT_EQ(ReadFile(keep), before);
}

// Standard output carries the PNG and nothing else: it ends with the PNG's
// last chunk, and no file named "-" is made.
TEST_F(Depth24, IntoAPipeNothingButThePng) {
    const auto picture = Piped("--area 290,190,370,260");
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->width, 80);
    EXPECT_EQ(picture->rgb, screen->Snapshot(290, 190, 80, 70).rgb);
    const std::vector<unsigned char> bytes = ReadFile(dir.File("piped.png"));
    ASSERT_GT(bytes.size(), 20u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(std::string(bytes.end() - 8, bytes.end() - 4), "IEND");
    EXPECT_FALSE(fs::exists("-"));
}

namespace {

// The program with a pipe for standard output whose reader has gone.
CommandResult IntoAClosedPipe(const std::string& display) {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    close(fds[0]);
    auto vistrel =
        Start({.args = {"--screenshot", "-"}, .env = {{"DISPLAY", display}}, .out = fds[1]});
    close(fds[1]);
    CommandResult r;
    r.exitCode = vistrel->Wait(kWaitMs);
    r.err = vistrel->Err();
    return r;
}

} // namespace

// A reader that went away is a failure said on standard error, not a
// silent end by the signal; a terminal is refused before the grab.
TEST_F(Depth24, AClosedPipeOrATerminalIsAnError) {
    const CommandResult closed = IntoAClosedPipe(DisplayName());
    EXPECT_EQ(closed.exitCode, 1);
    EXPECT_EQ(closed.err,
              "vistrel: the picture could not be written to standard output: Broken pipe\n");

    // script(1) gives the program a terminal and says on its own output
    // what the program said there.
    const CommandResult terminal = RunCommand(
        "script -qec " + ShellQuoted(CommandLine(Here("--screenshot -"))) + " /dev/null");
    EXPECT_EQ(terminal.exitCode, 2);
    EXPECT_NE(terminal.out.find("vistrel: standard output is a terminal"), std::string::npos)
        << terminal.out;
    EXPECT_EQ(terminal.out.find("PNG"), std::string::npos) << "no picture on the terminal";
}
