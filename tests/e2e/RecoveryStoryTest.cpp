// The window after accidents: a recording that a kill left unsaved is
// offered at the next start (save, discard, later); a recording whose X
// connection is lost is kept for recovery; a profile that cannot be read
// or written is said once and never crashes the program.
#include "app/ExitStatus.h"
#include "tests/e2e/ProgramUnderTest.h"
#include "tests/e2e/ToolbarLooks.h"
#include "tests/support/Launch.h"
#include "tests/support/SmallDisk.h"
#include "tests/vfw/MovieOracle.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace e2e;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kRed = 0xFF0000;

std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

class AfterAccidents : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.Ok()) << desktop.Error();
        desktop.Screen().Fill(40, 40, 200, 160, kRed);
    }

    // A command-line recording into the program's temporary folder, killed
    // outright after `ms`: it leaves its temporary movie behind.
    void LeaveARecording(int ms) {
        const std::size_t before = Listing(program.TempFolder()).size();
        auto killed = testsupport::Start(
            {.args = {"--record", scratch.File("never.avi"), "--area", "40,40,240,200", "--seconds",
                      "60", "--codec", "dib"},
             .env = {{"DISPLAY", desktop.Name()}, {"TMPDIR", program.TempFolder()}}});
        ASSERT_TRUE(killed->WaitForErr("vistrel: recording", kTimeoutMs)) << killed->Err();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        killed->Signal(SIGKILL);
        killed->Wait(kTimeoutMs);
        ASSERT_EQ(Listing(program.TempFolder()).size(), before + 1);
    }

    // The program's first prompt, once its splash has had its key press.
    bool AnswerFirstPrompt(const std::string& keys) {
        const auto box = desktop.WaitForWindow("Vistrel");
        return box && desktop.Activate(box->id) && desktop.Keys("shift") && program.Answer(keys);
    }

    Desktop desktop;
    ProgramUnderTest program{desktop};
    testsupport::TempDir scratch;
};

struct Choice {
    const char* name;
    const char* keys; // on the question: Save... is the default
    bool saved;
    bool kept;
};

void PrintTo(const Choice& c, std::ostream* os) {
    *os << c.name;
}

const Choice kChoices[] = {
    {"Save", "Return", true, false},
    {"Discard", "alt+d", false, false},
    {"Later", "Escape", false, true},
};

class LeftoverOffer : public AfterAccidents, public ::testing::WithParamInterface<Choice> {};

} // namespace

TEST_P(LeftoverOffer, IsAnsweredAtTheNextStart) {
    LeaveARecording(2000);
    const std::string leftover = Listing(program.TempFolder()).front();
    program.Launch();
    ASSERT_TRUE(AnswerFirstPrompt(GetParam().keys)) << program.Err();
    if (GetParam().saved) {
        ASSERT_TRUE(program.SaveAs("rescued")) << "the save dialog follows";
    }
    ASSERT_EQ(program.WaitForMain(), "") << program.Err();

    const std::string movie = program.File("rescued.avi");
    EXPECT_EQ(fs::exists(movie), GetParam().saved);
    if (GetParam().saved) {
        ASSERT_TRUE(vfwtest::HasVideo(movie, "rawvideo", 200, 160));
        const double seconds = std::stod(vfwtest::Probe(movie).format.at("duration"));
        EXPECT_GT(seconds, 1.0);
        EXPECT_LT(seconds, 2.5);
        const std::vector<std::uint8_t> frame = vfwtest::DecodeVideoFrame(movie, 0);
        ASSERT_EQ(frame.size(), 200u * 160 * 3);
        EXPECT_EQ(std::uint32_t(frame[2]) << 16 | std::uint32_t(frame[1]) << 8 | frame[0], kRed);
    }
    EXPECT_EQ(Listing(program.TempFolder()),
              GetParam().kept ? std::vector<std::string>{leftover} : std::vector<std::string>{});

    // The program goes on as usual: it closes with nothing open.
    ASSERT_TRUE(program.KeysToMain("alt+F4"));
    EXPECT_EQ(program.WaitForExit(), 0) << program.Err();
}

INSTANTIATE_TEST_SUITE_P(EachAnswer, LeftoverOffer, ::testing::ValuesIn(kChoices),
                         [](const auto& test) { return std::string(test.param.name); });

namespace {

class TornHeaderOffer : public LeftoverOffer {};

} // namespace

// A crash while the header was being rewritten tore its first page: the
// recording is still offered, and saved whole from the copy of its headers
// and its chunks; after Later it stays exactly as it was.
TEST_P(TornHeaderOffer, IsOfferedAndSavedWhole) {
    LeaveARecording(2000);
    const std::string leftover = program.TempFolder() + "/" + Listing(program.TempFolder()).front();
    {
        std::fstream file(leftover, std::ios::in | std::ios::out | std::ios::binary);
        const std::string zeros(4096, '\0');
        file.write(zeros.data(), std::streamsize(zeros.size()));
    }
    const auto torn = fs::file_size(leftover);
    program.Launch();
    ASSERT_TRUE(AnswerFirstPrompt(GetParam().keys)) << "offered: " << program.Err();
    if (GetParam().saved) {
        ASSERT_TRUE(program.SaveAs("rescued")) << "the save dialog follows";
    }
    ASSERT_EQ(program.WaitForMain(), "") << program.Err();
    const std::string movie = program.File("rescued.avi");
    if (GetParam().saved) {
        ASSERT_TRUE(vfwtest::HasVideo(movie, "rawvideo", 200, 160));
        const double seconds = std::stod(vfwtest::Probe(movie).format.at("duration"));
        EXPECT_GT(seconds, 1.0);
        EXPECT_LT(seconds, 2.5);
        const std::vector<std::uint8_t> frame = vfwtest::DecodeVideoFrame(movie, 0);
        ASSERT_EQ(frame.size(), 200u * 160 * 3);
        EXPECT_EQ(std::uint32_t(frame[2]) << 16 | std::uint32_t(frame[1]) << 8 | frame[0], kRed);
        EXPECT_TRUE(vfwtest::GstDemux(movie, "video_0", 0).ok);
        EXPECT_FALSE(fs::exists(leftover));
    } else {
        EXPECT_FALSE(fs::exists(movie));
        ASSERT_TRUE(fs::exists(leftover)) << "kept for the next start";
        EXPECT_EQ(fs::file_size(leftover), torn);
    }
    ASSERT_TRUE(program.KeysToMain("alt+F4"));
    EXPECT_EQ(program.WaitForExit(), 0) << program.Err();
}

INSTANTIATE_TEST_SUITE_P(SaveOrLater, TornHeaderOffer, ::testing::Values(kChoices[0], kChoices[2]),
                         [](const auto& test) { return std::string(test.param.name); });

// Things named like leftovers that are not the person's own recordings (a
// FIFO any local user can make in a shared folder, another user's
// recording) neither hold the window's start up nor are offered or touched.
TEST_F(AfterAccidents, PlantedLeftoversAreLeftAlone) {
    const std::string fifo = program.TempFolder() + "/.tempaviFIFO00.avi";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    std::string theirs;
    if (::geteuid() == 0) {
        LeaveARecording(1500);
        for (const std::string& name : Listing(program.TempFolder()))
            if (name != ".tempaviFIFO00.avi")
                theirs = program.TempFolder() + "/" + name;
        ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(program.Start(), "") << program.Err();
    ASSERT_TRUE(program.KeysToMain("alt+F4"));
    EXPECT_EQ(program.WaitForExit(), 0) << "nothing asked, nothing held up: " << program.Err();
    EXPECT_TRUE(fs::is_fifo(fifo));
    if (!theirs.empty()) {
        struct stat st {};
        ASSERT_EQ(stat(theirs.c_str(), &st), 0) << "theirs stays";
        EXPECT_EQ(st.st_uid, 65534u);
    }
}

// The window's own connection to the X server goes (the server closes it,
// as when it ends) during a recording: nothing can be asked any more, so the
// recording is kept, the person is told where, and --recover saves it.
TEST_F(AfterAccidents, ALostConnectionKeepsTheWindowsRecording) {
    ASSERT_EQ(program.Start(), "") << program.Err();
    ToolbarLooks looks(program);
    ASSERT_EQ(looks.Expect({{Tool::Start, false}}), "");
    ASSERT_TRUE(program.ClickTool(Tool::VideoCapture));
    ASSERT_TRUE(program.WaitUntilIconified());
    ASSERT_TRUE(desktop.WaitForWindow("capture window"));
    ASSERT_TRUE(desktop.Drag(POINT{40, 40}, POINT{240, 200}));
    ASSERT_TRUE(program.WaitUntilRestored());
    ASSERT_EQ(looks.Expect({{Tool::Start, true}}), "");
    ASSERT_TRUE(program.ClickTool(Tool::Start));
    ASSERT_TRUE(program.ChooseCompressor("Home")) << "full frames";
    ASSERT_EQ(looks.Expect({{Tool::Stop, true}}), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    const auto killed = testsupport::RunCommand("DISPLAY=" + desktop.Name() + " xkill -id " +
                                                std::to_string(program.Main().id));
    ASSERT_EQ(killed.exitCode, 0) << killed.err;
    EXPECT_EQ(program.WaitForExit(), kExitFailed) << program.Err();
    EXPECT_NE(program.Err().find("the connection to the X display was lost; the recording is kept "
                                 "as " +
                                 program.TempFolder() + "/.tempavi"),
              std::string::npos)
        << program.Err();
    ASSERT_EQ(Listing(program.TempFolder()).size(), 1u);

    auto recover = testsupport::Start(
        {.args = {"--recover", scratch.Path()}, .env = {{"TMPDIR", program.TempFolder()}}});
    ASSERT_EQ(recover->Wait(kTimeoutMs), 0) << recover->Err();
    const std::string movie = recover->Out().substr(0, recover->Out().find('\n'));
    ASSERT_TRUE(vfwtest::HasVideo(movie, "rawvideo", 200, 160));
    const double seconds = std::stod(vfwtest::Probe(movie).format.at("duration"));
    EXPECT_GT(seconds, 1.0);
    EXPECT_LT(seconds, 2.5);
    EXPECT_TRUE(fs::is_empty(program.TempFolder()));
}

namespace {

// A profile that cannot be written, and how the home is made so (a disk of
// its own, when it takes one).
struct ProfileFault {
    const char* name;
    std::unique_ptr<testsupport::SmallDisk> (*make)(const std::string& home,
                                                    const std::string& profile);
};

void PrintTo(const ProfileFault& f, std::ostream* os) {
    *os << f.name;
}

const ProfileFault kUnwritable[] = {
    {"ReadOnlyHome",
     [](const std::string& home, const std::string&) {
         return std::make_unique<testsupport::SmallDisk>(home, 1 << 20, true);
     }},
    {"FullHome",
     [](const std::string& home, const std::string&) {
         auto disk = std::make_unique<testsupport::SmallDisk>(home, 256 << 10);
         disk->Fill();
         return disk;
     }},
    {"ProfileIsAFolder",
     [](const std::string&, const std::string& profile) {
         fs::create_directories(profile);
         return std::unique_ptr<testsupport::SmallDisk>();
     }},
};

class UnwritableProfile : public AfterAccidents,
                          public ::testing::WithParamInterface<ProfileFault> {
protected:
    void TearDown() override {
        program.WaitForExit(1000); // off the disk before it goes
        homeDisk.reset();
    }
    std::unique_ptr<testsupport::SmallDisk> homeDisk;
};

} // namespace

TEST_P(UnwritableProfile, IsSaidOnceAtTheEndWithoutACrashOrDebris) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    const std::string home = scratch.File("home");
    fs::create_directories(home);
    program.UseHome(home);
    homeDisk = GetParam().make(home, program.ProfileFile());
    ASSERT_TRUE(!homeDisk || homeDisk->Ready());
    ASSERT_EQ(program.Start(), "") << program.Err();
    ASSERT_TRUE(program.KeysToMain("alt+F4"));
    ASSERT_TRUE(program.Answer("Return")) << "the settings could not be saved: said once";
    EXPECT_EQ(program.WaitForExit(), 0) << program.Err();
    const std::string folder = fs::path(program.ProfileFile()).parent_path();
    if (fs::exists(folder)) {
        for (const std::string& name : Listing(folder))
            EXPECT_TRUE(name == "Vistrel") << "left behind: " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(EachWay, UnwritableProfile, ::testing::ValuesIn(kUnwritable),
                         [](const auto& test) { return std::string(test.param.name); });

namespace {

// A profile the toolkit's reader cannot take.
struct CorruptProfile {
    const char* name;
    std::string (*text)();
};

void PrintTo(const CorruptProfile& c, std::ostream* os) {
    *os << c.name;
}

const CorruptProfile kCorruptProfiles[] = {
    {"Garbage",
     [] {
         std::string garbage;
         for (int i = 0; i < 3000; ++i)
             garbage += char((i * 7919 + 13) % 256);
         return garbage;
     }},
    // The reader fails a check of its own on it rather than complaining.
    {"ALineWithoutAName", [] { return std::string("file1=/tmp/movie.avi\n=x\n"); }},
};

class CorruptProfileStory : public AfterAccidents,
                            public ::testing::WithParamInterface<CorruptProfile> {};

} // namespace

TEST_P(CorruptProfileStory, IsSetAsideOnceAndStartedAfresh) {
    fs::create_directories(fs::path(program.ProfileFile()).parent_path());
    const std::string text = GetParam().text();
    std::ofstream(program.ProfileFile(), std::ios::binary) << text;
    program.Launch();
    ASSERT_TRUE(AnswerFirstPrompt("Return")) << "one message, not one per line";
    ASSERT_EQ(program.WaitForMain(), "") << program.Err();
    ASSERT_TRUE(program.KeysToMain("alt+F4"));
    EXPECT_EQ(program.WaitForExit(), 0) << program.Err();
    EXPECT_EQ(fs::file_size(program.ProfileFile() + ".bad"), text.size()) << "kept, set aside";

    // The fresh profile reads cleanly: the next start says nothing.
    ProgramUnderTest again(desktop);
    again.UseHome(program.Home());
    ASSERT_EQ(again.Start(), "") << again.Err();
    EXPECT_TRUE(desktop.Viewable("Vistrel").empty());
    ASSERT_TRUE(again.KeysToMain("alt+F4"));
    EXPECT_EQ(again.WaitForExit(), 0) << again.Err();
}

INSTANTIATE_TEST_SUITE_P(EachKind, CorruptProfileStory, ::testing::ValuesIn(kCorruptProfiles),
                         [](const auto& test) { return std::string(test.param.name); });
