// The recording's keys as a person uses them while working in another
// program: Ctrl+Shift+F10, F12 and F11 pressed through xdotool with another
// window focused, only when their command is enabled, with the lock keys in
// any state; the caption tells the time meanwhile; and a key that another
// program holds is said once while the others still work.
#include "tests/e2e/Story.h"
#include "tests/vfw/MovieOracle.h"

#include <X11/Xlib.h>
#include <chrono>

using namespace e2e;

namespace {

class RecordingKeys : public Story {
protected:
    // Another program's window, with the focus.
    void FocusAnotherProgram() {
        if (!other)
            other = std::make_unique<testsupport::ChildProcess>(
                std::vector<std::string>{"xmessage", "-title", "Another program", "Working here"},
                std::map<std::string, std::string>{{"DISPLAY", desktop.Name()}});
        const auto window = desktop.WaitForWindow("Another program");
        ASSERT_TRUE(window);
        ASSERT_TRUE(desktop.Activate(window->id));
    }

    void MarkArea() {
        ASSERT_TRUE(program.ClickTool(Tool::VideoCapture));
        ASSERT_TRUE(desktop.WaitForWindow("capture window"));
        ASSERT_TRUE(desktop.Drag({100, 100}, {260, 200}));
        ASSERT_TRUE(desktop.WaitUntilGone("capture window"));
        ASSERT_TRUE(program.WaitUntilRestored());
    }

    // Nothing answers a key whose command is not enabled now.
    void ExpectNothingFrom(const std::string& keys) {
        ASSERT_TRUE(desktop.Keys(keys));
        EXPECT_FALSE(desktop.WaitForWindow("Supported Compressors", 700)) << keys;
        EXPECT_FALSE(desktop.WaitForWindow("Save As", 1)) << keys;
    }

    static double Duration(const std::string& movie) {
        const vfwtest::ProbeResult probe = vfwtest::Probe(movie);
        return probe.ok ? std::stod(probe.format.at("duration")) : -1;
    }

    std::unique_ptr<testsupport::ChildProcess> other;
};

} // namespace

TEST_F(RecordingKeys, StartPauseResumeAndStopFromAnotherWindowWithTheLocksInAnyState) {
    FocusAnotherProgram();
    ExpectNothingFrom("ctrl+shift+F10"); // no area marked yet
    MarkArea();
    // Marking another: not while the selection is up, though an area is marked.
    ASSERT_TRUE(program.KeysToMain("alt+c v")); // Capture > Video Capture
    ASSERT_TRUE(desktop.WaitForWindow("capture window"));
    ExpectNothingFrom("ctrl+shift+F10");
    ASSERT_TRUE(desktop.Drag({100, 100}, {260, 200}));
    ASSERT_TRUE(desktop.WaitUntilGone("capture window"));
    ASSERT_TRUE(program.WaitUntilRestored());
    FocusAnotherProgram();
    ExpectNothingFrom("ctrl+shift+F12"); // nothing to pause
    ExpectNothingFrom("ctrl+shift+F11"); // nothing to stop

    ASSERT_TRUE(desktop.Keys("ctrl+shift+F10"));
    ASSERT_TRUE(desktop.WaitForWindow("Supported Compressors"));
    // The keys wait while the program asks something, as its toolbar does.
    ASSERT_TRUE(desktop.Keys("ctrl+shift+F11"));
    EXPECT_FALSE(desktop.WaitForWindow("Save As", 700)) << "no stop during the question";
    ASSERT_TRUE(program.ChooseCompressor("Home")) << program.Err();
    using Clock = std::chrono::steady_clock;
    const Clock::time_point started = Clock::now();
    FocusAnotherProgram();
    Record(1500);
    const Clock::time_point paused = Clock::now();
    ASSERT_TRUE(desktop.Keys("ctrl+shift+F12"));
    EXPECT_TRUE(desktop.WaitForWindow("Paused 0:00:01 - Quillon Utility", 3000))
        << "the caption tells the time recorded, without the pause";
    Record(1000);
    ASSERT_TRUE(desktop.Keys("Num_Lock"));
    const Clock::time_point resumed = Clock::now();
    ASSERT_TRUE(desktop.Keys("ctrl+shift+F10"));
    EXPECT_TRUE(desktop.WaitForWindow("Recording 0:00:02 - Quillon Utility", 3000));
    Record(1000);
    ASSERT_TRUE(desktop.Keys("Caps_Lock"));
    const Clock::time_point stopped = Clock::now();
    ASSERT_TRUE(desktop.Keys("ctrl+shift+F11"));
    ASSERT_TRUE(desktop.Keys("Num_Lock Caps_Lock")); // off again, for the name typed
    ASSERT_TRUE(program.SaveAs("keys"));
    const std::string movie = program.File("keys.avi");
    ASSERT_TRUE(WaitUntilSaved(movie)) << program.Err();
    EXPECT_TRUE(desktop.WaitForWindow(ProgramUnderTest::kMainTitle)) << "the caption as before";
    const std::chrono::duration<double> between = (paused - started) + (stopped - resumed);
    EXPECT_NEAR(Duration(movie), between.count(), 0.3)
        << "the time between the keys, less the pause";
}

namespace {

// The key is another program's before Vistrel starts.
class HeldRecordingKey : public RecordingKeys {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.Ok()) << desktop.Error();
        holder = XOpenDisplay(desktop.Name().c_str());
        ASSERT_NE(holder, nullptr);
        XGrabKey(holder, XKeysymToKeycode(holder, XStringToKeysym("F12")), ControlMask | ShiftMask,
                 DefaultRootWindow(holder), False, GrabModeAsync, GrabModeAsync);
        XSync(holder, False);
        ASSERT_EQ(program.Start(), "") << program.Err();
    }
    void TearDown() override {
        if (holder)
            XCloseDisplay(holder);
    }

    Display* holder = nullptr;
};

} // namespace

TEST_F(HeldRecordingKey, IsSaidOnceAndTheOtherKeysStillWork) {
    ASSERT_TRUE(program.Answer("Return")) << "the message that the key is held";
    // The splash, if the message came while it showed, takes the next press.
    ASSERT_TRUE(program.KeysToMain("shift"));
    EXPECT_FALSE(desktop.WaitForWindow("Vistrel", 1000)) << "said once";
    MarkArea();
    FocusAnotherProgram();
    ASSERT_TRUE(desktop.Keys("ctrl+shift+F10"));
    ASSERT_TRUE(program.ChooseCompressor("Home"));
    Record(1000);
    ASSERT_TRUE(desktop.Keys("ctrl+shift+F11"));
    ASSERT_TRUE(program.SaveAs("held"));
    EXPECT_TRUE(WaitUntilSaved(program.File("held.avi"))) << program.Err();
}
