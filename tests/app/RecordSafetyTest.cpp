// What `vistrel --record` does when things go wrong, as a careless person
// meets it through the real binary: a mistake is refused before anything is
// recorded, a disk that fills or a display that dies never loses what was
// recorded nor reports it as success, and the exit status says which.
#include "app/ExitStatus.h"
#include "tests/app/BinaryTest.h"
#include "tests/support/ScreenTicker.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/Wait.h"
#include "tests/vfw/MovieOracle.h"

#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Packed as 0xRRGGBB, the same layout the off-screen test builds from decoded bytes, so screen and
// movie pixels compare as plain numbers.
constexpr std::uint32_t kWhite = 0xFFFFFF, kBlue = 0x0000FF, kRed = 0xFF0000;

// The search resumes behind the inserted text, so a replacement that itself contains `from` is not
// replaced again. `from` must not be empty: an empty string is found at every position and the
// loop would not end.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
        text.replace(at, from.size(), to), at += to.size();
    return text;
}

// A file that cannot be opened reads as an empty string, so comparing the result with the expected
// text also fails when the file is gone.
std::string Contents(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names come in whatever order the file system gives them, hidden ones included. The tests
// therefore compare the result with a list of one name, or look at its size; a longer list would
// need sorting first.
std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

class RecordSafety : public BinaryTest {
protected:
    // The blue patch fills the screen's bottom-right corner, x 580 to 640 and y 420 to 480. In the
    // area that starts at 560,400 it begins at 20,20 and ends at 80,80, exactly where the screen
    // stops, so a shifted picture shows.
    void SetUp() override {
        BinaryTest::SetUp();
        screen->Fill(0, 0, 640, 480, kWhite);
        screen->Fill(100, 80, 50, 40, kRed);
        screen->Fill(580, 420, 60, 60, kBlue);
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before a test starts the program.
        std::ofstream(out.File("existing.avi")) << "the person's own file";
    }

    // The person's file is as it was, and no temporary movie is left.
    void ExpectNothingTouched(const std::string& tempFolder = "") {
        EXPECT_EQ(Contents(out.File("existing.avi")), "the person's own file");
        // An empty argument stands for the test's own temporary folder. Hidden files count as
        // content, so a leftover whose name starts with a dot fails this too.
        EXPECT_TRUE(fs::is_empty(tempFolder.empty() ? temp.Path() : tempFolder));
    }

    // The ticks the movie holds: its pictures and the repeats of still ticks.
    static int Frames(const std::string& movie) {
        const vfwtest::ProbeResult probe = vfwtest::Probe(movie);
        const vfwtest::Fields video = probe.Stream("video");
        // An unreadable movie, or one without a frame count, gives -1. That fails a lower bound
        // but passes an upper one, so a check with an upper bound needs a lower bound beside it.
        return probe.ok && video.count("nb_frames") ? std::stoi(video.at("nb_frames")) : -1;
    }
};

// A mistake on the command line, and what the refusal says.
struct Refusal {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters and digits.
    const char* name;
    std::vector<std::string> args; // {out} is the output folder
    // A part of the message is enough, as it is searched for in standard error; {out} is filled in
    // here as well.
    const char* says;
    const char* tmpdir = nullptr; // TMPDIR, when not the test's own
};

// GoogleTest finds this through the parameter's namespace and prints the name for a failing case
// instead of the struct's raw bytes.
void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

// A complete, valid set of options, for cases whose mistake lies in the file name or the temporary
// folder. It must stay above `kRefusals`, whose initialiser copies it: globals of one source file
// are initialised in the order they are defined.
const std::vector<std::string> kRecord = {"--area", "0,0,100,100", "--seconds", "1"};

// `more` is taken by value because the two arguments are inserted in front of it. Record("a.avi")
// gives --record a.avi --area 0,0,100,100 --seconds 1.
std::vector<std::string> Record(const std::string& file, std::vector<std::string> more = kRecord) {
    more.insert(more.begin(), {"--record", file});
    return more;
}

// The sizes in the messages follow from the areas. 10,10,13,100 is 13-10=3 by 100-10=90. Large
// sizes are named after rounding down to a multiple of four: 99999 becomes 99996, and
// 2147483647+2147483648=4294967295 becomes 4294967292, which a signed 32-bit width could not hold.
// Area 400,0,884,480 is 484 wide with 640-400=240 on the screen, 49.6 percent. 2147483 is the last
// whole second whose milliseconds fit a signed 32-bit number.
const Refusal kRefusals[] = {
    {"MissingFolder", Record("{out}/missing/film.avi"),
     "cannot write {out}/missing/film.avi: the folder {out}/missing does not exist"},
    {"OutputIsAFolder", Record("{out}"), "{out} is a folder; name a file to write"},
    {"EmptyName", Record(""), "--record needs the name of the file to write, not an empty one"},
    {"AreaUnderFourPixels", Record("{out}/film.avi", {"--area", "10,10,13,100", "--seconds", "1"}),
     "the area 10,10,13,100 is 3 x 90 pixels; a recording needs at least 4 x 4"},
    {"AreaOffTheScreen",
     Record("{out}/film.avi", {"--area", "2000,2000,2400,2400", "--seconds", "1"}),
     "shows nothing of the screen, which is 640 x 480 pixels"},
    {"AreaTooLarge", Record("{out}/film.avi", {"--area", "0,0,99999,99999", "--seconds", "1"}),
     "is 99996 x 99996 pixels; the largest that can be recorded is 16384 x 16384"},
    {"AreaAsWideAsNumbersGo",
     Record("{out}/film.avi", {"--area", "-2147483648,0,2147483647,100", "--seconds", "1"}),
     "is 4294967292 x 100 pixels; the largest that can be recorded is 16384 x 16384"},
    {"UnknownOption", Record("{out}/film.avi", {"--area", "0,0,8,8", "--seconds", "1", "--fps"}),
     "unknown option --fps"},
    {"RepeatedOption",
     Record("{out}/film.avi", {"--area", "0,0,8,8", "--seconds", "1", "--seconds", "5"}),
     "--seconds is given twice"},
    {"StrayArgument", Record("{out}/film.avi", {"--area", "0,0,8,8", "--seconds", "1", "film"}),
     "unexpected argument \"film\""},
    {"UnknownCodec",
     Record("{out}/film.avi", {"--area", "0,0,8,8", "--seconds", "1", "--codec", "divx"}),
     "there is no codec named \"divx\"; the codecs are dib, h264rgb, ffvhuff, utvideo, ffv1, "
     "zmbv, mjpeg, h264, mpeg4"},
    {"SoundFormatNeverOffered",
     Record("{out}/film.avi", {"--area", "0,0,8,8", "--seconds", "1", "--audio", "44100,8,2"}),
     "--audio takes a rate of 8000, 11025, 16000, 22050, 32000, 44100 or 48000 Hz, 16 bits and 1 "
     "or 2 channels"},
    {"OptionOfAnotherMode",
     {"--screenshot", "{out}/still.bmp", "--seconds", "3"},
     "--seconds does not go with --screenshot"},
    {"NoSeconds",
     {"--record", "{out}/film.avi", "--area", "0,0,8,8"},
     "--record needs --area L,T,R,B and --seconds N"},
    {"SecondsTooLarge",
     Record("{out}/film.avi", {"--area", "0,0,8,8", "--seconds", "99999999999999999999"}),
     "--seconds 99999999999999999999 is too large; the largest is 2147483 (24 days and 20 hours)"},
    {"SecondsJustTooLarge", Record("{out}/film.avi", {"--area", "0,0,8,8", "--seconds", "2147484"}),
     "--seconds 2147484 is too large; the largest is 2147483"},
    {"AreaWithAFifthField", Record("{out}/film.avi", {"--area", "0,0,640,480,5", "--seconds", "1"}),
     "--area needs four whole numbers: left,top,right,bottom"},
    {"AreaWithATrailingComma",
     Record("{out}/film.avi", {"--area", "0,0,640,480,", "--seconds", "1"}),
     "--area needs four whole numbers: left,top,right,bottom"},
    {"AreaWithAnEmptyField", Record("{out}/film.avi", {"--area", "0,,640,480", "--seconds", "1"}),
     "--area needs four whole numbers: left,top,right,bottom"},
    {"AreaWithAHexNumber", Record("{out}/film.avi", {"--area", "0,0,0x280,480", "--seconds", "1"}),
     "--area needs four whole numbers: left,top,right,bottom"},
    {"AreaBeyondWhatANumberHolds",
     Record("{out}/film.avi", {"--area", "0,0,99999999999,480", "--seconds", "1"}),
     "--area needs four whole numbers: left,top,right,bottom"},
    {"AreaTheWrongWayRound", Record("{out}/film.avi", {"--area", "100,100,0,0", "--seconds", "1"}),
     "the area 100,100,0,0 is the wrong way round: --area takes left,top,right,bottom, with "
     "right greater than left and bottom greater than top"},
    // A digit too many: most of it would be black beyond the screen's edge.
    {"AreaMostlyOffTheScreen",
     Record("{out}/film.avi", {"--area", "0,0,6400,4800", "--seconds", "1"}),
     "the area 0,0,6400,4800 is 6400 x 4800 pixels, and less than half of it lies on the "
     "screen, which is 640 x 480 pixels"},
    {"AreaJustUnderHalfOnTheScreen",
     Record("{out}/film.avi", {"--area", "400,0,884,480", "--seconds", "1"}),
     "the area 400,0,884,480 is 484 x 480 pixels, and less than half of it lies on the screen"},
    {"StillAreaTheWrongWayRound",
     {"--screenshot", "{out}/still.bmp", "--area", "100,100,0,0"},
     "the area 100,100,0,0 is the wrong way round"},
    {"StillAreaWithAFifthField",
     {"--screenshot", "{out}/still.bmp", "--area", "0,0,640,480,5"},
     "--area needs four whole numbers: left,top,right,bottom"},
    {"TemporaryFolderMissing", Record("{out}/film.avi"),
     "cannot record: TMPDIR is {out}/missing, which does not exist", "{out}/missing"},
    {"TemporaryFolderIsAFile", Record("{out}/film.avi"),
     "cannot record: TMPDIR is {out}/existing.avi, which is not a folder", "{out}/existing.avi"},
};

class Refused : public RecordSafety, public ::testing::WithParamInterface<Refusal> {};

} // namespace

// Runs once for each row of `kRefusals`, with fresh folders, and expects the refusal status, the
// message and no trace on disk.
TEST_P(Refused, BeforeAnythingIsRecorded) {
    std::vector<std::string> args;
    // The output folder's path is known only once the fixture is set up, while the table is built
    // before any test runs; hence the {out} placeholder.
    for (const std::string& a : GetParam().args)
        args.push_back(Replaced(a, "{out}", out.Path()));
    std::map<std::string, std::string> env;
    // Without an entry of its own the map stays empty and the program gets the test's usual
    // TMPDIR.
    if (GetParam().tmpdir)
        env["TMPDIR"] = Replaced(GetParam().tmpdir, "{out}", out.Path());
    auto vistrel = Start(args, env);
    EXPECT_EQ(vistrel->Wait(20000), kExitRefused) << vistrel->Err();
    EXPECT_NE(vistrel->Err().find(Replaced(GetParam().says, "{out}", out.Path())),
              std::string::npos)
        << vistrel->Err();
    // One exact listing rules out a started movie, a still picture and a newly made "missing"
    // folder at once.
    EXPECT_EQ(Listing(out.Path()), std::vector<std::string>{"existing.avi"});
    ExpectNothingTouched();
}

// The generator turns a row into a readable name, such as
// EachMistake/Refused.BeforeAnythingIsRecorded/EmptyName, so one case can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(EachMistake, Refused, ::testing::ValuesIn(kRefusals),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(RecordSafety, ANameWithoutSuffixGetsOneAndTheSavedPathIsPrinted) {
    auto vistrel = Start(Record(
        out.File("clip"), {"--area", "100,80,300,180", "--seconds", "1", "--codec", "MJPEG"}));
    ASSERT_EQ(vistrel->Wait(20000), 0) << vistrel->Err();
    // The whole of standard output is compared: the path with its added suffix and a newline,
    // nothing else, so a script can use it as it stands.
    EXPECT_EQ(vistrel->Out(), out.File("clip.avi") + "\n");
    EXPECT_TRUE(vfwtest::HasVideo(out.File("clip.avi"), "mjpeg", 200, 100))
        << "codec names in any letter case";
    EXPECT_TRUE(fs::is_empty(temp.Path()));
}

TEST_F(RecordSafety, AnInterruptBeforeTheFirstFrameReplacesNothing) {
    // The target exists already, so a save of an empty movie would show as changed contents.
    auto vistrel = Start(Record(out.File("existing.avi"), kRecord));
    // Before its handler is set, SIGINT would end the process by default and no message or exit
    // status could be checked. Sending it the moment the handler is there puts it ahead of the
    // first frame.
    ASSERT_TRUE(vistrel->WaitUntilCatching(SIGINT, 10000));
    vistrel->Signal(SIGINT);
    EXPECT_EQ(vistrel->Wait(20000), kExitFailed) << vistrel->Err();
    EXPECT_NE(vistrel->Err().find("No frame was recorded, so there is no movie to save."),
              std::string::npos)
        << vistrel->Err();
    ExpectNothingTouched();
}

TEST_F(RecordSafety, AFileBeingRecordedIsRefusedToASecondRecording) {
    auto first = Start(Record(out.File("same.avi"), {"--area", "0,0,100,100", "--seconds", "3"}));
    // The second recording must not start until the first one holds the file; the first one's
    // three seconds leave time for the refusal to come while it still runs.
    ASSERT_TRUE(first->WaitForErr("vistrel: recording", 20000)) << first->Err();
    // The same file, named another way.
    auto second =
        Start(Record(out.Path() + "/./same", {"--area", "0,0,100,100", "--seconds", "1"}));
    EXPECT_EQ(second->Wait(20000), kExitRefused) << second->Err();
    EXPECT_NE(second->Err().find("same.avi is being recorded by another vistrel right now"),
              std::string::npos)
        << second->Err();
    EXPECT_EQ(first->Wait(20000), 0) << first->Err();
    // Three seconds are about 45 ticks at 15 a second; 30 leaves room for a slow machine and still
    // shows that the refused rival did not end or replace the first movie.
    EXPECT_GE(Frames(out.File("same.avi")), 30);
}

// Just over half of it on the screen (a recording takes no less).
TEST_F(RecordSafety, APartlyOffScreenAreaRecordsItsVisiblePartWhereItLies) {
    // The area is 120 x 100 pixels, of which 640-560=80 by 480-400=80 are on the screen: 6400 of
    // 12000, or 53 percent, just enough to be accepted.
    auto vistrel = Start(Record(out.File("edge.avi"),
                                {"--area", "560,400,680,500", "--seconds", "1", "--codec", "dib"}));
    ASSERT_EQ(vistrel->Wait(20000), 0) << vistrel->Err();
    const std::vector<std::uint8_t> frame = vfwtest::DecodeVideoFrame(out.File("edge.avi"), 0);
    // An assertion that ends the test, because the loop below indexes straight into these 36000
    // bytes.
    ASSERT_EQ(frame.size(), 120u * 100 * 3);
    // Only the visible 80 x 80 is taken from the screen; the rest of the area has no pixels to
    // compare with.
    const Picture visible = screen->Snapshot(560, 400, 80, 80);
    for (int y = 0; y < 100; y += 3)
        for (int x = 0; x < 120; x += 3) {
            const std::uint8_t* p = frame.data() + (std::size_t(y) * 120 + std::size_t(x)) * 3;
            // The decoded bytes come blue, green, red, so they are put together in reverse to
            // match 0xRRGGBB.
            const std::uint32_t rgb = std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
            // Beyond column 80 or row 80 the movie must be black. Pixel 21,21 lies in the blue
            // patch, while 81,21 is already past the screen's edge.
            ASSERT_EQ(rgb, x < 80 && y < 80 ? visible.At(x, y) : 0u) << x << "," << y;
        }
}

// The X server ends two seconds into a five-second recording: the frames
// so far are saved, and the status says the recording was cut short.
TEST_F(RecordSafety, ALostDisplayEndsTheRecordingLikeStop) {
    // A server of this test's own, so that ending it leaves the fixture's display alone; the
    // pointer lets it end in the middle of the test.
    auto server = std::make_unique<XvfbServer>();
    ASSERT_TRUE(server->Running()) << server->Error();
    auto vistrel = Start(Record(out.File("lost.avi"), {"--area", "0,0,320,240", "--seconds", "5"}),
                         {{"DISPLAY", server->Name()}});
    ASSERT_TRUE(vistrel->WaitForErr("vistrel: recording", 20000)) << vistrel->Err();
    SleepMs(2000);
    server.reset();
    // Cut short is a status apart from failure: a movie was saved and its path is printed, but it
    // is not the length asked for.
    EXPECT_EQ(vistrel->Wait(20000), kExitCutShort) << vistrel->Err();
    EXPECT_NE(vistrel->Err().find("the connection to the X display was lost"), std::string::npos)
        << vistrel->Err();
    EXPECT_EQ(vistrel->Out(), out.File("lost.avi") + "\n");
    // About 15 ticks a second: 30 ticks make 2.0 seconds, and the full five seconds would be about
    // 75 ticks. A movie that cannot be read gives -1 and fails the lower bound.
    const double seconds = Frames(out.File("lost.avi")) / 15.0;
    EXPECT_GT(seconds, 1.5) << "about two seconds were recorded";
    EXPECT_LT(seconds, 2.8);
    EXPECT_TRUE(fs::is_empty(temp.Path()));
}

namespace {

// Disks of their own: a temporary-files folder or an output folder that
// fills up, or cannot be written at all.
class FullDisk : public RecordSafety {
protected:
    void SetUp() override {
        RecordSafety::SetUp();
        // Skipping returns from here, so the test body does not run and `ticker` stays null;
        // TearDown still runs, and resetting a null pointer does nothing.
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a small tmpfs needs root";
        // Something changes in the area all the time: every tick is a
        // picture that takes room (a still one's would be repeats).
        ticker = std::make_unique<ScreenTicker>(DisplayName(), 0, 0, 8);
    }
    void TearDown() override {
        // The ticker draws on the fixture's display, so it goes before the base class takes its
        // set-up down.
        ticker.reset();
        RecordSafety::TearDown();
    }
    // Holds the mount points. Each SmallDisk is a local of a test body and so is destroyed before
    // this folder is.
    TempDir mounts;
    std::unique_ptr<ScreenTicker> ticker;
};

// Whether `text` says "Ok" as a word of its own: the random name of a
// temporary folder in a message may hold those two letters.
bool SaysOk(const std::string& text) {
    // A position past the end counts as no letter, so "Ok" at the very end of the text is still a
    // word. The cast is needed because isalnum is undefined for negative char values.
    const auto letter = [&](std::size_t at) {
        return at < text.size() && std::isalnum(static_cast<unsigned char>(text[at]));
    };
    // A hit inside a longer word does not end the search: in "xOk9 Ok." the first is rejected for
    // its neighbours and the second is found.
    for (auto at = text.find("Ok"); at != std::string::npos; at = text.find("Ok", at + 1))
        if ((at == 0 || !letter(at - 1)) && !letter(at + 2))
            return true;
    return false;
}

} // namespace

TEST_F(FullDisk, TemporaryFolderFillingUpSavesWhatWasRecorded) {
    // 2 MiB. At three bytes a pixel an uncompressed 320 x 240 picture takes 230400 bytes, so about
    // nine fit, well short of the 45 ticks in three seconds.
    SmallDisk disk(mounts.File("tmp"), 2 << 20);
    ASSERT_TRUE(disk.Ready());
    auto vistrel = Start(
        Record(out.File("full.avi"), {"--area", "0,0,320,240", "--seconds", "3", "--codec", "dib"}),
        {{"TMPDIR", disk.Path()}});
    EXPECT_EQ(vistrel->Wait(20000), kExitCutShort) << vistrel->Err();
    EXPECT_NE(vistrel->Err().find("Could not write the recording to " + disk.Path() + "/.tempavi"),
              std::string::npos)
        << vistrel->Err();
    EXPECT_NE(vistrel->Err().find(": No space left on device. The recording stops here."),
              std::string::npos);
    EXPECT_FALSE(SaysOk(vistrel->Err())) << "never \"Ok\" for a failure: " << vistrel->Err();
    // Both bounds matter: at least 5 shows that the part recorded was kept, and under 40 that the
    // disk really did stop the recording early.
    const int frames = Frames(out.File("full.avi"));
    EXPECT_GE(frames, 5) << "what fitted on the disk";
    EXPECT_LT(frames, 40);
    EXPECT_TRUE(vfwtest::GstDemux(out.File("full.avi"), "video_0", 0).ok);
    EXPECT_TRUE(fs::is_empty(disk.Path()));
}

TEST_F(FullDisk, AFullTemporaryFolderRecordsNothingAndReplacesNothing) {
    SmallDisk disk(mounts.File("tmp"), 1 << 20);
    ASSERT_TRUE(disk.Ready());
    // Takes the remaining room before the program starts, so not even a first picture can be
    // stored.
    disk.Fill();
    auto vistrel = Start(Record(out.File("existing.avi"),
                                {"--area", "0,0,320,240", "--seconds", "2", "--codec", "dib"}),
                         {{"TMPDIR", disk.Path()}});
    EXPECT_EQ(vistrel->Wait(20000), kExitFailed) << vistrel->Err();
    EXPECT_NE(vistrel->Err().find("No space left on device"), std::string::npos) << vistrel->Err();
    EXPECT_NE(vistrel->Err().find("No frame was recorded"), std::string::npos);
    // Checked by hand rather than with ExpectNothingTouched, which wants an empty temporary
    // folder; this one must still hold its filler, and nothing besides.
    EXPECT_EQ(Contents(out.File("existing.avi")), "the person's own file");
    EXPECT_EQ(Listing(disk.Path()), std::vector<std::string>{"filler"});
}

// The save's disk fills: the recording stays, complete, where the message
// says, and --recover saves it later.
TEST_F(FullDisk, AnOutputThatCannotTakeTheMovieKeepsTheRecording) {
    // Here the small disk is the destination. Two seconds are about 30 pictures of 230400 bytes,
    // close to 7 MB, which the temporary folder can take but this 1 MiB cannot.
    SmallDisk disk(mounts.File("out"), 1 << 20);
    ASSERT_TRUE(disk.Ready());
    auto vistrel = Start(Record(disk.File("big.avi"),
                                {"--area", "0,0,320,240", "--seconds", "2", "--codec", "dib"}));
    EXPECT_EQ(vistrel->Wait(20000), kExitKept) << vistrel->Err();
    EXPECT_NE(vistrel->Err().find("The movie could not be saved as " + disk.File("big.avi") +
                                  ": No space left on device."),
              std::string::npos)
        << vistrel->Err();
    EXPECT_NE(vistrel->Err().find("It is kept as " + temp.Path() + "/.tempavi"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(disk.Path())) << "no half-written movie";
    // Exactly one leftover must be there, or the recovery below would have nothing, or more than
    // this recording, to save.
    ASSERT_EQ(Listing(temp.Path()).size(), 1u);

    auto recover = Start({"--recover", out.Path()});
    ASSERT_EQ(recover->Wait(20000), 0) << recover->Err();
    const std::string saved = recover->Out().substr(0, recover->Out().find('\n'));
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // path begins with the output folder and "vistrel-".
    EXPECT_EQ(saved.rfind(out.File("vistrel-"), 0), 0u) << saved;
    EXPECT_GE(Frames(saved), 25);
    // Once the movie is saved the leftover is removed, so a second recovery would not save it
    // again.
    EXPECT_TRUE(fs::is_empty(temp.Path()));
}

TEST_F(FullDisk, AReadOnlyTemporaryFolderIsRefusedFirst) {
    // The last argument makes the disk read-only: there is room on it, but no file can be created.
    SmallDisk disk(mounts.File("ro"), 1 << 20, true);
    ASSERT_TRUE(disk.Ready());
    auto vistrel = Start(Record(out.File("existing.avi")), {{"TMPDIR", disk.Path()}});
    // Refused, not failed: the folder is tried before recording begins, and the message passes on
    // the system's own reason.
    EXPECT_EQ(vistrel->Wait(20000), kExitRefused) << vistrel->Err();
    EXPECT_NE(vistrel->Err().find("cannot record: TMPDIR is " + disk.Path() +
                                  ", which does not take new files (Read-only file system)"),
              std::string::npos)
        << vistrel->Err();
    ExpectNothingTouched();
}

TEST_F(FullDisk, AReadOnlyOutputFolderIsRefusedFirst) {
    SmallDisk disk(mounts.File("ro"), 1 << 20, true);
    ASSERT_TRUE(disk.Ready());
    // The temporary folder is in order here, so recording itself would work; the refusal has to
    // come from trying the output folder beforehand, not from the save at the end.
    auto vistrel = Start(Record(disk.File("film.avi")));
    EXPECT_EQ(vistrel->Wait(20000), kExitRefused) << vistrel->Err();
    EXPECT_NE(vistrel->Err().find("does not take new files (Read-only file system)"),
              std::string::npos)
        << vistrel->Err();
    ExpectNothingTouched();
}
