// The view's commands and their enabling, in-process: the real document,
// view and main frame made as the application makes them, on a private Xvfb
// without a window manager, with the scripted shell answering the prompts.
// The enabling is read as the toolkit's update pass applies it to the
// toolbar and the menu, and as the view answers the frame's update events.
#include "app/DocManager.h"
#include "app/MainFrm.h"
#include "capture/VistrelView.h"
#include "platform/Fault.h"
#include "platform/shell/ScriptedShell.h"
#include "res/Resource.h"
#include "tests/support/ScreenTicker.h"
#include "tests/support/TestScreen.h"
#include "tests/support/WxOnDisplay.h"
#include "tests/vfw/MovieOracle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <wx/app.h>
#include <wx/aui/auibar.h>
#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/menu.h>
#include <wx/prntbase.h>
#include <wx/radiobut.h>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kGray = 0x808080;
constexpr int kScreenW = 800, kScreenH = 600;

[[maybe_unused]] ::testing::Environment* const g_toolkit =
    ::testing::AddGlobalTestEnvironment(new WxOnDisplay(XvfbOptions{kScreenW, kScreenH, 24, true}));

class ViewCommands : public ::testing::Test {
protected:
    ~ViewCommands() override {
        EXPECT_EQ(platform::gdi::LiveObjects(), 0u)
            << "a device context or bitmap was not released";
    }

    void SetUp() override {
        screen = std::make_unique<TestScreen>(WxOnDisplay::Name());
        ASSERT_TRUE(screen->Ok());
        setenv("TMPDIR", temp.Path().c_str(), 1);
        screen->Fill(0, 0, kScreenW, kScreenH, 0xFFFFFF);
        screen->Fill(100, 80, 200, 100, kRed);
        screen->Fill(300, 180, 100, 60, kBlue);
        docs = new CDocManager;
        new wxDocTemplate(docs, "Vistr Document", "*.*", "", "", "Vistrel.Document",
                          "Vistr Document", CLASSINFO(CVistrelDoc), CLASSINFO(CVistrelView));
        frame = new CMainFrame(docs, nullptr);
        wxTheApp->SetTopWindow(frame);
        previousMain = AfxSetMainWnd(frame);
        frame->Show();
        doc = dynamic_cast<CVistrelDoc*>(docs->CreateFirstDocument(""));
        ASSERT_NE(doc, nullptr);
        view = dynamic_cast<CVistrelView*>(doc->GetFirstView());
        ASSERT_NE(view, nullptr);
        // The toolkit learns that its frame is on the screen, as a running
        // program does from its event loop.
        RunEventsUntil([&] { return !screen->WindowsNamed(" - Quillon Utility").empty(); }, 2);
        Settle();
    }

    static void Settle() {
        RunEventsUntil([] { return false; }, 0.05);
    }

    void TearDown() override {
        // A recording left open ends without a save, as its engine expects.
        if (doc && S().m_bCapturing) {
            S().m_aviGenerator.m_bDiscard = 1;
            S().StopRecording();
        }
        docs->CloseDocuments(true);
        if (frame)
            frame->Destroy();
        wxTheApp->ProcessIdle();
        delete docs;
        wxTheApp->SetTopWindow(nullptr);
        AfxSetMainWnd(previousMain);
        unsetenv("TMPDIR");
        platform::fault::Disarm();
        screen.reset();
    }

    // Screen Capture of the whole screen, clicked.
    void TakeStill() {
        view->OnCaptureScreen();
        Settle(); // the person clicks once the main window is off the screen
        Cw().OnLButtonDown(0, CPoint(10, 10));
        Cw().OnLButtonUp(0, CPoint(10, 10));
        ASSERT_EQ(Cw().m_bHaveImage, 1);
    }

    // Video Capture, dragged from (100, 80) to (300, 180).
    void MarkArea() {
        view->OnCaptureVideo();
        Settle();
        Cw().OnLButtonDown(0, CPoint(100, 80));
        Cw().OnMouseMove(0, CPoint(300, 180));
        Cw().OnLButtonUp(0, CPoint(300, 180));
        ASSERT_EQ(S().m_bCanStart, 1);
    }

    void StartRecording() {
        shell.AnswerCompressor("dib");
        view->OnRecordStart();
        ASSERT_EQ(S().m_bCapturing, 1);
    }

    // What the toolbar shows after the toolkit's update pass.
    bool ToolbarEnabled(int id) {
        frame->m_wndToolBar->UpdateWindowUI(wxUPDATE_UI_FROMIDLE);
        return frame->m_wndToolBar->GetToolEnabled(WxCommand(id));
    }

    // What the menu shows after its update pass; nothing for commands it lacks.
    std::optional<bool> MenuEnabled(int id) {
        wxMenuBar* bar = frame->GetMenuBar();
        bar->UpdateMenus();
        const wxMenuItem* item = bar->FindItem(WxCommand(id));
        return item ? std::optional<bool>(item->IsEnabled()) : std::nullopt;
    }

    // The view's answer to the frame's update event; a command without a
    // rule stays enabled.
    bool Answered(int id) {
        wxUpdateUIEvent event(WxCommand(id));
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
        return !event.GetSetEnabled() || event.GetEnabled();
    }

    wxScrolledWindow* Canvas() {
        return dynamic_cast<wxScrolledWindow*>(
            wxAuiManager::GetManager(frame)->GetPane("view").window);
    }

    // The view as the screen shows it, repainted.
    Picture Shown() {
        Canvas()->Refresh();
        Canvas()->Update();
        Settle();
        const wxPoint p = Canvas()->ClientToScreen(wxPoint(0, 0));
        const wxSize size = Canvas()->GetClientSize();
        return screen->Snapshot(p.x, p.y, size.x, size.y);
    }

    // How far the view scrolls at most, in scroll steps.
    wxPoint ScrollLimit() {
        Canvas()->Scroll(100000, 100000);
        wxPoint end = Canvas()->GetViewStart();
        Canvas()->Scroll(0, 0);
        return end;
    }

    CCaptureWnd& Cw() { return doc->m_captureWnd; }
    CCaptureVideo& S() { return doc->m_captureVideo; }

    std::unique_ptr<TestScreen> screen;
    platform::ScriptedShell shell;
    platform::ScopedShell useShell{shell};
    TempDir temp;
    TempDir out;
    CDocManager* docs = nullptr;
    CMainFrame* frame = nullptr;
    CMainWindow* previousMain = nullptr;
    CVistrelDoc* doc = nullptr;
    CVistrelView* view = nullptr;
};

struct State {
    const char* name;
    std::function<void(ViewCommands&)> reach;
    // Screen Capture and Video Capture, Save, Start, Pause, Stop.
    bool capture, save, start, pause, stop;
};

void PrintTo(const State& state, std::ostream* os) {
    *os << state.name;
}

class Enabling : public ViewCommands, public ::testing::WithParamInterface<State> {
public:
    void Take() { TakeStill(); }
    void Mark() { MarkArea(); }
    void Start() { StartRecording(); }
    void Pause() { view->OnRecordPause(); }
    void Resume() { view->OnRecordStart(); }
    void Stop() {
        shell.AnswerSave(out.File("stopped.avi"));
        view->OnRecordStop();
    }
    void Refused() { view->OnRecordStart(); } // no compressor is chosen
    void Select() { view->OnCaptureScreen(); }
};

const State kStates[] = {
    {"Idle", [](auto&) {}, true, false, false, false, false},
    {"StillHeld", [](auto& t) { static_cast<Enabling&>(t).Take(); }, true, true, false, false,
     false},
    {"AreaMarked", [](auto& t) { static_cast<Enabling&>(t).Mark(); }, true, false, true, false,
     false},
    {"Recording",
     [](auto& t) {
         auto& e = static_cast<Enabling&>(t);
         e.Mark();
         e.Start();
     },
     false, false, false, true, true},
    {"Paused",
     [](auto& t) {
         auto& e = static_cast<Enabling&>(t);
         e.Mark();
         e.Start();
         e.Pause();
     },
     false, false, true, false, true},
    {"Resumed",
     [](auto& t) {
         auto& e = static_cast<Enabling&>(t);
         e.Mark();
         e.Start();
         e.Pause();
         e.Resume();
     },
     false, false, false, true, true},
    {"RecordingWithAStill", // taken after the area was marked
     [](auto& t) {
         auto& e = static_cast<Enabling&>(t);
         e.Mark();
         e.Take();
         e.Start();
     },
     false, true, false, true, true},
    {"Stopped",
     [](auto& t) {
         auto& e = static_cast<Enabling&>(t);
         e.Mark();
         e.Start();
         e.Stop();
     },
     true, false, false, false, false},
    {"StartRefused",
     [](auto& t) {
         auto& e = static_cast<Enabling&>(t);
         e.Mark();
         e.Refused();
     },
     true, false, false, false, false},
    {"SelectingAfterAStill",
     [](auto& t) {
         auto& e = static_cast<Enabling&>(t);
         e.Take();
         e.Select();
     },
     true, false, false, false, false},
};

} // namespace

TEST_P(Enabling, ToolbarMenuAndViewAgreeWithTheRule) {
    const State& state = GetParam();
    state.reach(*this);
    ASSERT_FALSE(HasFatalFailure());
    const struct {
        int id;
        bool enabled;
    } commands[] = {{ID_CAPTURE_SCREEN, state.capture}, {ID_CAPTURE_VIDEO, state.capture},
                    {ID_CAPTURE_SETTINGS, true},        {ID_FILE_SAVE, state.save},
                    {ID_RECORD_START, state.start},     {ID_RECORD_PAUSE, state.pause},
                    {ID_RECORD_STOP, state.stop}};
    for (const auto& c : commands) {
        EXPECT_EQ(Answered(c.id), c.enabled) << "command " << c.id;
        EXPECT_EQ(ToolbarEnabled(c.id), c.enabled) << "toolbar " << c.id;
        if (const auto menu = MenuEnabled(c.id)) {
            EXPECT_EQ(*menu, c.enabled) << "menu " << c.id;
        }
    }
    // Copy has no button or menu item: its keys act by the view's answer, as Save's.
    EXPECT_EQ(Answered(ID_EDIT_COPY), state.save) << "copy";
    // Only the capture commands are in the menu; Start, Pause and Stop are not.
    EXPECT_TRUE(MenuEnabled(ID_CAPTURE_SCREEN).has_value());
    EXPECT_FALSE(MenuEnabled(ID_RECORD_START).has_value());
    Cw().DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(EachState, Enabling, ::testing::ValuesIn(kStates),
                         [](const auto& test) { return std::string(test.param.name); });

namespace {

struct SettingsAnswer {
    const char* name;
    int button; // IDOK or IDCANCEL, clicked
};

class Settings : public ViewCommands, public ::testing::WithParamInterface<SettingsAnswer> {};

void PrintTo(const SettingsAnswer& a, std::ostream* os) {
    *os << a.name;
}

} // namespace

TEST_P(Settings, OkCopiesTheChoiceEverywhereCancelChangesNothing) {
    COptionDlg& dlg = doc->m_optionDlg;
    const int button = GetParam().button;
    // The dialog is answered while it runs: the window, video and audio, the pointer.
    wxTheApp->CallAfter([&dlg, button] {
        wxDialog* w = dlg.Window();
        ASSERT_NE(w, nullptr);
        dynamic_cast<wxRadioButton*>(w->FindWindow(1002))->SetValue(true);
        dynamic_cast<wxRadioButton*>(w->FindWindow(1005))->SetValue(true);
        dynamic_cast<wxCheckBox*>(w->FindWindow(1010))->SetValue(true);
        wxWindow* b = w->FindWindow(button);
        wxCommandEvent click(wxEVT_BUTTON, button);
        click.SetEventObject(b);
        b->ProcessWindowEvent(click);
    });
    view->OnCaptureSettings();
    const bool ok = button == IDOK;
    EXPECT_EQ(doc->m_nCaptureMode, ok ? CAPTURE_WINDOW : CAPTURE_FULLSCREEN);
    EXPECT_EQ(doc->m_nAudioMode, ok ? AUDIO_ON : AUDIO_OFF);
    EXPECT_EQ(Cw().m_bIncludeCursor, ok ? 1 : 0);
    EXPECT_EQ(S().m_bIncludeCursor, ok ? 1 : 0);
    EXPECT_EQ(dlg.m_nCaptureMode, ok ? 2 : 0) << "what the next opening shows";
}

INSTANTIATE_TEST_SUITE_P(EachAnswer, Settings,
                         ::testing::Values(SettingsAnswer{"Ok", IDOK},
                                           SettingsAnswer{"Cancel", IDCANCEL}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ViewCommands, SaveAsksForABmpNameAndWritesTheStillOnlyWhenOneIsGiven) {
    TakeStill();
    shell.AnswerSave(std::nullopt);
    view->OnFileSave();
    EXPECT_TRUE(fs::is_empty(out.Path())) << "cancelled: nothing written";

    shell.AnswerSave(out.File("still.bmp"));
    view->OnFileSave();
    const auto requests = shell.SaveRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].filter, "Windows BMP file|*.bmp||");
    EXPECT_EQ(requests[1].defaultExtension, "bmp");
    EXPECT_EQ(requests[1].initialName, "capture.bmp");
    EXPECT_EQ(requests[1].flags, 6u);
    EXPECT_EQ(requests[1].kind, platform::SaveKind::Still) << "it opens where stills went last";
    const auto saved = ReadWithImageMagick(out.File("still.bmp"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->width, kScreenW);
    EXPECT_EQ(saved->height, kScreenH);
    EXPECT_EQ(saved->At(150, 100), kRed);
    EXPECT_EQ(saved->At(350, 200), kBlue);
}

// The program held up just before a pause or the stop (a long handler, a
// busy machine): the ticks it missed are repeats up to that moment, so the
// picture lasts as long as it recorded rather than being stretched over it.
TEST_F(ViewCommands, TicksMissedJustBeforeAPauseOrTheStopAreRepeats) {
    for (const bool pause : {false, true}) {
        SCOPED_TRACE(pause ? "pause" : "stop");
        MarkArea();
        // Something changes in the area all the time: the ticks that run
        // take pictures (a still area's would be repeats too).
        auto ticker = std::make_unique<ScreenTicker>(WxOnDisplay::Name(), 150, 120, 8);
        const auto start = std::chrono::steady_clock::now();
        StartRecording();
        RunEventsUntil([] { return false; }, 0.5);
        std::this_thread::sleep_for(std::chrono::seconds(1)); // no tick runs
        if (pause) {
            view->OnRecordPause();
            ASSERT_TRUE(RunEventsUntil([&] { return S().m_bPaused != 0; }, 2));
        }
        const double recorded =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::string movie = out.File(pause ? "paused.avi" : "stopped.avi");
        shell.AnswerSave(movie);
        view->OnRecordStop();
        const vfwtest::ProbeResult probe = vfwtest::Probe(movie);
        ASSERT_TRUE(probe.ok) << probe.error;
        const double frames = std::stod(probe.Stream("video").at("nb_frames"));
        EXPECT_NEAR(frames, recorded * 1000 / 67, 3) << "a frame for every tick's time";
        const std::vector<vfwtest::IndexedChunk> index = vfwtest::GstIndex(movie, 0);
        ASSERT_EQ(index.size(), std::size_t(frames));
        std::size_t repeats = 0; // at the end
        while (repeats < index.size() && index[index.size() - 1 - repeats].size == 0)
            ++repeats;
        EXPECT_NEAR(double(repeats), 1000.0 / 67, 3) << "the missed ticks, repeated";
    }
}

TEST_F(ViewCommands, AResumeKeepsTheAudioModeTheRecordingStartedWith) {
    MarkArea();
    StartRecording();
    view->OnRecordPause();
    doc->m_nAudioMode = AUDIO_ON;
    view->OnRecordStart();
    EXPECT_EQ(S().m_nAudioMode, AUDIO_OFF);
    view->OnTimer(1);
    shell.AnswerSave(out.File("resumed.avi"));
    view->OnRecordStop();
    EXPECT_TRUE(shell.AudioOffers().empty()) << "no sound format was asked for";
    EXPECT_TRUE(shell.Messages().empty()) << (shell.Messages().empty() ? "" : shell.Messages()[0]);
    EXPECT_TRUE(fs::exists(out.File("resumed.avi")));
}

TEST_F(ViewCommands, TheViewShowsAnOutlinedGrayAreaOrTheStillAtItsCorner) {
    Picture shown = Shown();
    ASSERT_GT(shown.width, 20);
    EXPECT_EQ(shown.At(0, 0), 0u) << "black outline";
    EXPECT_EQ(shown.At(shown.width - 1, shown.height / 2), 0u);
    EXPECT_EQ(shown.At(shown.width / 2, shown.height - 1), 0u);
    EXPECT_EQ(shown.At(10, 10), kGray);
    EXPECT_EQ(ScrollLimit(), wxPoint(0, 0)) << "nothing to scroll";

    TakeStill(); // the whole screen: larger than the view
    shown = Shown();
    EXPECT_EQ(view->m_nImageWidth, kScreenW);
    EXPECT_EQ(view->m_nImageHeight, kScreenH);
    EXPECT_EQ(shown.At(0, 0), 0xFFFFFFu) << "the still's top-left corner";
    EXPECT_EQ(shown.At(150, 100), kRed);
    EXPECT_EQ(shown.At(350, 200), kBlue);
    const wxPoint limit = ScrollLimit();
    EXPECT_GT(limit.x, 0) << "the still scrolls";
    EXPECT_GT(limit.y, 0);

    view->OnCaptureVideo(); // the still is forgotten at once
    Cw().DestroyWindow();
    frame->ShowWindow(SW_RESTORE);
    shown = Shown();
    EXPECT_EQ(shown.At(10, 10), kGray);
    EXPECT_EQ(ScrollLimit(), wxPoint(0, 0));
}

TEST_F(ViewCommands, PrintingDrawsTheStillThroughTheViewsOwnDrawing) {
    TakeStill();
    std::unique_ptr<wxPrintout> printout(view->OnCreatePrintout());
    ASSERT_TRUE(printout);
    // A page as large as the still, at the screen's resolution: one page
    // pixel for every screen pixel.
    wxBitmap page(kScreenW, kScreenH);
    wxMemoryDC dc(page);
    printout->SetDC(&dc);
    printout->SetPageSizePixels(kScreenW, kScreenH);
    printout->SetPaperRectPixels(wxRect(0, 0, kScreenW, kScreenH));
    printout->SetPPIScreen(96, 96);
    printout->SetPPIPrinter(96, 96);
    printout->OnPreparePrinting();
    ASSERT_TRUE(printout->HasPage(1));
    ASSERT_TRUE(printout->OnBeginDocument(1, 1));
    ASSERT_TRUE(printout->OnPrintPage(1));
    printout->OnEndDocument();
    dc.SelectObject(wxNullBitmap);
    const wxImage printed = page.ConvertToImage();
    const auto rgb = [&](int x, int y) {
        return std::uint32_t(printed.GetRed(x, y)) << 16 |
               std::uint32_t(printed.GetGreen(x, y)) << 8 | printed.GetBlue(x, y);
    };
    EXPECT_EQ(rgb(5, 5), 0xFFFFFFu);
    EXPECT_EQ(rgb(150, 100), kRed);
    EXPECT_EQ(rgb(350, 200), kBlue);
}

TEST_F(ViewCommands, PrintPreviewShowsTheStill) {
    TakeStill();
    frame->ShowWindow(SW_RESTORE);
    wxCommandEvent preview(wxEVT_MENU, WxCommand(ID_FILE_PRINT_PREVIEW));
    frame->ProcessWindowEvent(preview);
    wxWindow* shown = nullptr;
    for (int i = 0; i < 200 && !shown; ++i) {
        Settle();
        shown = wxFindWindowByLabel("Print Preview");
    }
    ASSERT_NE(shown, nullptr) << "no preview window";
    auto* previewFrame = dynamic_cast<wxPreviewFrame*>(shown);
    ASSERT_NE(previewFrame, nullptr);
    // The page, scaled down, shows the still's red and blue areas.
    bool red = false, blue = false;
    for (int i = 0; i < 100 && !(red && blue); ++i) {
        Settle();
        wxWindow* canvas = nullptr;
        for (wxWindow* child : previewFrame->GetChildren())
            if (child->IsKindOf(wxCLASSINFO(wxPreviewCanvas)))
                canvas = child;
        ASSERT_NE(canvas, nullptr);
        const wxPoint at = canvas->ClientToScreen(wxPoint(0, 0));
        const wxSize size = canvas->GetClientSize();
        // What of it is on the screen.
        const Picture seen = screen->Snapshot(at.x, at.y, std::min(size.x, kScreenW - at.x),
                                              std::min(size.y, kScreenH - at.y));
        for (int y = 0; y < seen.height; ++y)
            for (int x = 0; x < seen.width; ++x) {
                red |= seen.At(x, y) == kRed;
                blue |= seen.At(x, y) == kBlue;
            }
    }
    EXPECT_TRUE(red && blue) << "the preview does not show the still";
    // Closed as a person closes it, which also ends its hold on the other windows.
    previewFrame->Close();
    Settle();
}

TEST_F(ViewCommands, WhileItRecordsTheStatusBarAndCaptionTellTheTimeAndSizeWithoutThePause) {
    MarkArea();
    StartRecording();
    const auto lastStatus = [&] {
        const std::vector<std::string> texts = shell.StatusTexts();
        return texts.empty() ? std::string() : texts.back();
    };
    const auto startsWith = [](const std::string& text, const std::string& start) {
        return text.rfind(start, 0) == 0;
    };
    RunEventsUntil([&] { return startsWith(lastStatus(), "Recording 0:00:01, "); }, 3);
    EXPECT_TRUE(startsWith(lastStatus(), "Recording 0:00:01, ")) << lastStatus();
    EXPECT_NE(lastStatus().find(" KB"), std::string::npos) << lastStatus();
    EXPECT_EQ(frame->GetTitle(), "Recording 0:00:01 - Quillon Utility");

    view->OnRecordPause();
    RunEventsUntil([&] { return startsWith(lastStatus(), "Paused"); }, 1);
    const std::string paused = lastStatus();
    EXPECT_TRUE(startsWith(paused, "Paused 0:00:01, ")) << paused;
    RunEventsUntil([] { return false; }, 1.5);
    EXPECT_EQ(lastStatus(), paused) << "nothing new while paused";
    EXPECT_EQ(frame->GetTitle(), "Paused 0:00:01 - Quillon Utility");

    view->OnRecordStart();
    RunEventsUntil([&] { return startsWith(lastStatus(), "Recording 0:00:02, "); }, 2);
    EXPECT_TRUE(startsWith(lastStatus(), "Recording 0:00:02, "))
        << lastStatus() << ": the paused time is left out";

    shell.AnswerSave(out.File("status.avi"));
    view->OnRecordStop();
    Settle();
    EXPECT_EQ(lastStatus(), "Ready");
    EXPECT_EQ(frame->GetTitle(), " - Quillon Utility");
}
