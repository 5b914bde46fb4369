// The recording session with its strips, and the frame pump of the view,
// on a private Xvfb with real AVI files read back by ffmpeg. Timer ticks are
// delivered by the test, one call at a time.
#include "capture/VistrelView.h"
#include "platform/shell/ScriptedShell.h"
#include "platform/window/HeadlessMainWindow.h"
#include "tests/support/DisplayTest.h"
#include "tests/vfw/MovieOracle.h"

#include <cstdlib>
#include <filesystem>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF, kBlue = 0x0000FF, kRed = 0xFF0000, kGreen = 0x00FF00;

class Session : public DisplayTest<24> {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        setenv("TMPDIR", temp.Path().c_str(), 1);
        screen->Fill(0, 0, 640, 480, kWhite);
        screen->Fill(100, 80, 50, 40, kRed);
        screen->Fill(150, 120, 60, 30, kBlue);
        doc = new CVistrelDoc;
        view = new CVistrelView;
        view->SetDocument(doc);
        view->m_pDoc = doc;
        main.SetActiveView(view);
    }

    void TearDown() override {
        doc->m_captureVideo.HideBorder();
        delete view; // the document goes with its last view
        unsetenv("TMPDIR");
        DisplayTest::TearDown();
    }

    // A drag of the selection window handed to the view, as after Video Capture.
    void Mark(int l, int t, int r, int b) {
        CCaptureWnd& cw = doc->m_captureWnd;
        cw.m_ptStart = CPoint(l, t);
        cw.m_ptEnd = CPoint(r, b);
        cw.m_bAreaReady = 1;
        main.GetActiveView()->SendMessage(WM_LBUTTONUP, 0, 0);
    }

    void Ticks(int n) {
        for (int i = 0; i < n; ++i)
            view->OnTimer(1);
    }
    // Ticks at each of which the window the last Fill made changes colour:
    // each takes a picture (a tick that finds the area as it was repeats
    // the picture before).
    void ChangingTicks(int n) {
        for (int i = 0; i < n; ++i) {
            screen->Refill(0x010101u * std::uint32_t(++m_shade % 250));
            view->OnTimer(1);
        }
    }
    int m_shade = 0;

    CCaptureVideo& S() { return doc->m_captureVideo; }
    bool TempMovieLeft() const { return !fs::is_empty(temp.Path()); }

    platform::ScriptedShell shell;
    platform::ScopedShell useShell{shell};
    CHeadlessMainWindow main;
    CMainWindow* previousMain = AfxSetMainWnd(&main);
    TempDir temp;
    TempDir out;
    CVistrelDoc* doc = nullptr;
    CVistrelView* view = nullptr;

    ~Session() override { AfxSetMainWnd(previousMain); }
};

} // namespace

TEST_F(Session, StripsFrameTheAreaFromOutside) {
    Mark(100, 80, 302, 181);
    EXPECT_EQ(S().m_bCanStart, 1);
    const struct {
        const char* title;
        RECT rect;
    } strips[] = {{"capture window1", {100, 75, 302, 80}},
                  {"capture window2", {100, 181, 302, 186}},
                  {"capture window3", {95, 80, 100, 181}},
                  {"capture window4", {302, 80, 307, 181}}};
    for (const auto& s : strips) {
        const std::vector<RECT> found = screen->WindowsNamed(s.title);
        ASSERT_EQ(found.size(), 1u) << s.title;
        EXPECT_EQ(found[0].left, s.rect.left) << s.title;
        EXPECT_EQ(found[0].top, s.rect.top) << s.title;
        EXPECT_EQ(found[0].right, s.rect.right) << s.title;
        EXPECT_EQ(found[0].bottom, s.rect.bottom) << s.title;
    }
    // Green inside a one-pixel black border; the outer corners stay uncovered.
    EXPECT_EQ(screen->PixelAt(150, 75), 0x000000u);
    EXPECT_EQ(screen->PixelAt(150, 77), kGreen);
    EXPECT_EQ(screen->PixelAt(97, 120), kGreen);
    EXPECT_EQ(screen->PixelAt(97, 77), kWhite);
    EXPECT_EQ(screen->PixelAt(100, 80), kRed) << "the area itself is never covered";

    // A second area replaces the border; none of the first survives.
    Mark(0, 0, 40, 40);
    EXPECT_EQ(screen->WindowsNamed("capture window1").size(), 1u);
    EXPECT_EQ(screen->WindowsNamed("capture window1")[0].top, -5) << "nothing is clamped";
    S().HideBorder();
    EXPECT_TRUE(screen->WindowsNamed("capture window2").empty());
    EXPECT_EQ(S().m_bCanStart, 0);
}

TEST_F(Session, AStripThatCannotBeMadeIsReportedAndTheTopStripStillRecords) {
    platform::fault::Arm("CreateEx"); // the top strip's window only
    Mark(100, 80, 200, 180);
    platform::fault::Disarm();
    EXPECT_EQ(shell.Messages(), std::vector<std::string>{"Could Not create capture frame"});
    EXPECT_TRUE(screen->WindowsNamed("capture window1").empty());
    EXPECT_EQ(screen->WindowsNamed("capture window2").size(), 1u);
    shell.AnswerCompressor("dib");
    view->OnRecordStart();
    Ticks(2);
    shell.AnswerSave(out.File("two.avi"));
    view->OnRecordStop();
    EXPECT_EQ(vfwtest::Probe(out.File("two.avi")).Stream("video").at("nb_frames"), "2");
    EXPECT_EQ(S().m_pBorder[0], nullptr) << "freed with the others";
}

TEST_F(Session, EveryRunningTickRecordsTheRoundedAreaAndPausesRecordNothing) {
    Mark(101, 81, 303, 183); // 202 x 102: frames of 200 x 100
    const Picture area = screen->Snapshot(101, 81, 200, 100);
    shell.AnswerCompressor("dib");
    view->OnRecordStart();
    ASSERT_EQ(S().m_bCapturing, 1) << (shell.Messages().empty() ? "" : shell.Messages()[0]);
    Ticks(4);
    view->OnRecordPause();
    Ticks(5);
    view->OnRecordStart();
    screen->Fill(120, 100, 20, 20, kGreen);
    Ticks(3);
    const std::string movie = out.File("movie.avi");
    shell.AnswerSave(movie);
    view->OnRecordStop();
    EXPECT_EQ(S().m_bCapturing, 0);
    EXPECT_EQ(S().m_pFrameBits, nullptr);
    EXPECT_TRUE(screen->WindowsNamed("capture window1").empty());

    const vfwtest::ProbeResult probe = vfwtest::Probe(movie);
    ASSERT_TRUE(probe.ok) << probe.error;
    const vfwtest::Fields video = probe.Stream("video");
    EXPECT_EQ(video.at("width"), "200");
    EXPECT_EQ(video.at("height"), "100");
    // A chunk each tick; pictures where the area changed (the first tick
    // and the first after the resume), repeats of the picture before where
    // it was as before.
    EXPECT_EQ(video.at("nb_frames"), "7");
    std::string chunks;
    for (const vfwtest::IndexedChunk& chunk : vfwtest::GstIndex(movie, 0))
        chunks += chunk.size ? 'P' : '-';
    EXPECT_EQ(chunks, "P---P--");
    const std::vector<std::uint8_t> frames = vfwtest::DecodeVideo(movie);
    ASSERT_EQ(frames.size(), 2u * 200 * 100 * 3);
    // The first frame is the area as the screen showed it, top-left first.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            const std::uint8_t* p = frames.data() + (std::size_t(y) * 200 + std::size_t(x)) * 3;
            const std::uint32_t rgb = std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
            ASSERT_EQ(rgb, area.At(x, y)) << x << "," << y;
        }
    // The last frames show what appeared after the resume.
    const std::uint8_t* last = frames.data() + 1u * 200 * 100 * 3 + (25u * 200 + 30u) * 3;
    EXPECT_EQ(last[1], 0xFF);
    EXPECT_FALSE(TempMovieLeft());
}

namespace {

struct MidRecordingFault {
    const char* name;
    const char* call;    // the platform call that fails
    int passing;         // its calls that pass first: the frames recorded
    const char* message; // the start of the one message
};

void PrintTo(const MidRecordingFault& f, std::ostream* os) {
    *os << f.name;
}

const MidRecordingFault kMidRecordingFaults[] = {
    {"GrabFails", "BitBlt", 3, "Can not read screen memory"},
    {"WriteFails", "AVIStreamWrite", 2, "Could not write the recording to "},
};

class SessionFault : public Session, public testing::WithParamInterface<MidRecordingFault> {};

} // namespace

// A failure mid-recording is said once (ticks keep arriving while its
// message box is up), ends the recording and offers the frames before it.
TEST_P(SessionFault, IsSaidOnceAndOffersTheFramesBeforeIt) {
    const MidRecordingFault& f = GetParam();
    Mark(100, 80, 300, 180);
    screen->Fill(150, 120, 10, 10, kWhite); // changes at every tick
    shell.AnswerCompressor("dib");
    view->OnRecordStart();
    ASSERT_EQ(S().m_bCapturing, 1);
    shell.onMessage = [&](const std::string&) { ChangingTicks(3); };
    platform::fault::Arm(f.call, f.passing);
    shell.AnswerSave(out.File("kept.avi"));
    ChangingTicks(6);
    platform::fault::Disarm();
    ASSERT_EQ(shell.Messages().size(), 1u);
    EXPECT_EQ(shell.Messages()[0].rfind(f.message, 0), 0u) << shell.Messages()[0];
    EXPECT_EQ(shell.SaveRequests().size(), 1u);
    EXPECT_EQ(S().m_bCapturing, 0);
    EXPECT_EQ(S().m_bCanStart + S().m_bCanPause + S().m_bCanStop, 0);
    EXPECT_EQ(vfwtest::Probe(out.File("kept.avi")).Stream("video").at("nb_read_packets"),
              std::to_string(f.passing));
    EXPECT_FALSE(TempMovieLeft());
}

INSTANTIATE_TEST_SUITE_P(Each, SessionFault, testing::ValuesIn(kMidRecordingFaults),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(Session, AnEngineThatDoesNotOpenEndsIdleWithoutABorder) {
    Mark(100, 80, 300, 180);
    view->OnRecordStart(); // no compressor chosen
    EXPECT_EQ(shell.Messages(), std::vector<std::string>{"No compressor is selected."});
    EXPECT_TRUE(shell.SaveRequests().empty());
    EXPECT_EQ(S().m_bCapturing, 0);
    EXPECT_EQ(S().m_bCanStart + S().m_bCanPause + S().m_bCanStop, 0);
    EXPECT_TRUE(screen->WindowsNamed("capture window1").empty());
    EXPECT_EQ(S().m_pFrameBits, nullptr);
    EXPECT_FALSE(TempMovieLeft());
}

TEST_F(Session, AnAreaNarrowerThanFourPixelsEndsWithoutACrash) {
    Mark(100, 80, 103, 180);
    shell.AnswerCompressor("dib");
    shell.AnswerSave(out.File("narrow.avi"));
    view->OnRecordStart();
    Ticks(2);
    EXPECT_EQ(S().m_bCapturing, 0);
    EXPECT_EQ(shell.Messages().size(), 1u);
    EXPECT_FALSE(TempMovieLeft());
}

TEST_F(Session, NoFrameIsTakenWithoutAnAudioChoice) {
    Mark(100, 80, 300, 180);
    shell.AnswerCompressor("dib");
    view->OnRecordStart();
    doc->m_nAudioMode = -1;
    Ticks(3);
    doc->m_nAudioMode = AUDIO_OFF;
    Ticks(1);
    shell.AnswerSave(out.File("one.avi"));
    view->OnRecordStop();
    EXPECT_EQ(vfwtest::Probe(out.File("one.avi")).Stream("video").at("nb_read_packets"), "1");
}
