// The help viewer on a private X server: HtmlHelp on the built help file
// opens the default topic in a frame owned by the caller, with the contents
// beside the page; entries and links lead to their pages, pictures show, and
// what is not a help file opens nothing.
#include "app/HelpViewer.h"
#include "app/HelpFileSystem.h"
#include "tests/help/HelpSources.h"
#include "tests/support/Pictures.h"
#include "tests/support/TestScreen.h"
#include "tests/support/WxOnDisplay.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <wx/html/htmlcell.h>
#include <wx/html/htmlwin.h>
#include <wx/mstream.h>
#include <wx/sstream.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>
#include <wx/wx.h>

using namespace helptest;
using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Registered during static initialization, before the tests run; googletest owns and deletes the
// object. The owner frame made in SetUp ends at (1020, 750), so it just fits this screen.
[[maybe_unused]] auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new WxOnDisplay(XvfbOptions{1024, 768}));

// The screen, as the X server shows it.
TestScreen& Screen() {
    // Made at the first call, which comes from inside a test when the environment is already up,
    // and kept until the process ends.
    static auto* screen = new TestScreen(WxOnDisplay::Name());
    return *screen;
}

// Lets wxWidgets and the X server catch up until `done`, for five seconds at most.
bool WaitUntil(const std::function<bool()>& done) {
    return RunEventsUntil(done, 5);
}

// The first match in depth-first order, a child before its own descendants; null when there is
// none.
template <class T> T* FindChild(wxWindow* window) {
    for (wxWindow* child : window->GetChildren()) {
        if (auto* found = dynamic_cast<T*>(child))
            return found;
        if (auto* found = FindChild<T>(child))
            return found;
    }
    return nullptr;
}

// The contents entries, depth first.
void CollectItems(wxTreeCtrl* tree, const wxTreeItemId& parent, std::vector<wxTreeItemId>& items) {
    // The cookie holds the place in one parent's list, so each level of the recursion needs its
    // own.
    wxTreeItemIdValue cookie;
    for (auto item = tree->GetFirstChild(parent, cookie); item.IsOk();
         item = tree->GetNextChild(parent, cookie)) {
        // A parent goes in before its children, which is the order the sitemap lists them in. The
        // tests pair both lists by index.
        items.push_back(item);
        CollectItems(tree, item, items);
    }
}

// A word of the shown page that links to `href`.
const wxHtmlCell* LinkCell(const wxHtmlCell* cell, const wxString& href) {
    for (; cell; cell = cell->GetNext()) {
        // Containers are only searched. The cell returned is a leaf, whose position and size can
        // be clicked.
        if (cell->GetFirstChild()) {
            if (const wxHtmlCell* inner = LinkCell(cell->GetFirstChild(), href))
                return inner;
        } else if (const wxHtmlLinkInfo* link = cell->GetLink(); link && link->GetHref() == href) {
            return cell;
        }
    }
    return nullptr;
}

// Takes a file name without an anchor, since the name goes straight into the path.
std::string SourceTitle(const std::string& page) {
    return PageTitle(ReadText(SourceDir() + "/" + page));
}

std::size_t TopLevelWindows() {
    return wxTopLevelWindows.GetCount();
}

class HelpViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(wxTheApp);
        owner = new wxFrame(nullptr, wxID_ANY, "Owner", wxPoint(820, 600), wxSize(200, 150));
        owner->Show();
    }

    void TearDown() override {
        // Null when a test has already destroyed the owner itself.
        if (owner)
            owner->Destroy();
        // Destroy() on a frame only queues the deletion; events have to run before the window
        // leaves the list. Without the wait, the next test could count this one's windows.
        WaitUntil([] { return TopLevelWindows() == 0; });
    }

    // Opens the built help file and finds the viewer's two panes.
    void Open() {
        // A failed ASSERT leaves only this method, so tests call it through
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        viewer = HtmlHelp(owner, BuiltFile());
        ASSERT_NE(viewer, nullptr);
        contents = FindChild<wxTreeCtrl>(viewer);
        page = FindChild<wxHtmlWindow>(viewer);
        ASSERT_TRUE(contents && page);
        ASSERT_TRUE(WaitUntil([&] { return viewer->IsShownOnScreen(); }));
    }

    std::vector<wxTreeItemId> Items() const {
        std::vector<wxTreeItemId> items;
        // Starts below the root, so the root item itself is not in the list.
        CollectItems(contents, contents->GetRootItem(), items);
        return items;
    }

    // The file of the book that the page window shows ("recording.htm").
    std::string Shown() const {
        const std::string url = page->GetOpenedPage().utf8_string();
        const std::size_t at = url.find("#chmlib:/");
        // 9 is the length of "#chmlib:/", so a location ending in "#chmlib:/recording.htm" gives
        // "recording.htm". One without the marker comes back whole and shows up in the failure
        // message.
        return at == std::string::npos ? url : url.substr(at + 9);
    }

    // A left click where a person would put the pointer.
    static void Click(const wxPoint& screen) {
        wxUIActionSimulator mouse;
        mouse.MouseMove(screen);
        // The pointer's move has to arrive before the button goes down, or the press may be
        // handled at the old place.
        Settle();
        mouse.MouseClick();
    }

    // Lets the X server and the toolkit deliver what is on its way.
    static void Settle() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        // The condition is just a clock: events keep running until 100 ms have passed.
        WaitUntil([&] { return std::chrono::steady_clock::now() > end; });
    }

    wxFrame* owner = nullptr;
    wxFrame* viewer = nullptr;
    wxTreeCtrl* contents = nullptr;
    wxHtmlWindow* page = nullptr;
};

// The entries' names and pages as the sitemap in help/ lists them.
struct SourceContents {
    std::vector<std::string> names;
    std::vector<std::string> pages;
};

SourceContents ReadSourceContents() {
    const std::string sitemap = ReadText(SourceDir() + "/" + ProjectOption("Contents file"));
    // Two separate scans paired by index, so every entry in the sitemap needs both a Name and a
    // Local.
    return {ParamValues(sitemap, "Name"), ParamValues(sitemap, "Local")};
}

std::string WithoutAnchor(const std::string& page) {
    // Without a '#', find gives npos and substr returns the whole name; "recording.htm#area"
    // becomes "recording.htm".
    return page.substr(0, page.find('#'));
}

TEST_F(HelpViewerTest, OpensTheDefaultTopicBesideTheContents) {
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(viewer->GetParent(), owner);
    const std::string topic = ProjectOption("Default topic");
    EXPECT_EQ(Shown(), topic);
    EXPECT_EQ(page->GetOpenedPageTitle().utf8_string(), SourceTitle(topic));

    const SourceContents source = ReadSourceContents();
    std::vector<std::string> names;
    for (const auto& item : Items())
        names.push_back(contents->GetItemText(item).utf8_string());
    // Comparing whole vectors checks number, order and text of the entries at once.
    EXPECT_EQ(names, source.names);
    ASSERT_TRUE(contents->GetSelection().IsOk());
    // Opening a topic must also select its entry; this expects the default topic to be the
    // sitemap's first one.
    EXPECT_EQ(contents->GetItemText(contents->GetSelection()).utf8_string(), source.names[0]);

    // What a person sees: a window captioned with the book and the page.
    const std::string caption = ProjectOption("Title") + " - " + SourceTitle(topic);
    EXPECT_TRUE(WaitUntil([&] { return Screen().WindowsNamed(caption).size() == 1; })) << caption;
}

TEST_F(HelpViewerTest, SelectingAnEntryShowsItsPage) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const SourceContents source = ReadSourceContents();
    const auto items = Items();
    // Items and pages are matched by index below, so a differing count has to stop the test here.
    ASSERT_EQ(items.size(), source.pages.size());
    // Backwards, so that every entry is a change from the one before.
    for (std::size_t i = items.size(); i-- > 0;) {
        SCOPED_TRACE(source.pages[i]);
        contents->SelectItem(items[i]);
        // No waiting: the page must have changed by the time SelectItem returns. The anchor is
        // dropped because Shown() is expected to name the file alone.
        EXPECT_EQ(Shown(), WithoutAnchor(source.pages[i]));
        EXPECT_EQ(page->GetOpenedPageTitle().utf8_string(),
                  SourceTitle(WithoutAnchor(source.pages[i])));
    }
}

TEST_F(HelpViewerTest, ClickingAnEntryShowsItsPage) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const SourceContents source = ReadSourceContents();
    const auto items = Items();
    ASSERT_EQ(items.size(), source.pages.size());
    const std::size_t last = items.size() - 1;
    wxRect rect;
    // Fails while the item is not visible, hence the wait. The last argument limits the rectangle
    // to the label, so its middle is on the text.
    ASSERT_TRUE(WaitUntil([&] { return contents->GetBoundingRect(items[last], rect, true); }));
    Click(contents->ClientToScreen(rect.GetPosition() + rect.GetSize() / 2));
    // Unlike SelectItem, a click travels through the X server, so the page changes some time
    // later.
    EXPECT_TRUE(WaitUntil([&] { return Shown() == WithoutAnchor(source.pages[last]); }))
        << "shows " << Shown();
}

TEST_F(HelpViewerTest, FollowingALinkShowsThePageWithItsPicture) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const wxHtmlCell* link = LinkCell(page->GetInternalRepresentation(), "recording.htm");
    ASSERT_NE(link, nullptr) << "the default topic links to recording.htm";
    // The middle of the word, in coordinates of the whole page.
    const wxPoint at = link->GetAbsPos() + wxSize(link->GetWidth() / 2, link->GetHeight() / 2);
    // First from page to window coordinates, allowing for scrolling, then to the screen
    // coordinates the mouse needs.
    Click(page->ClientToScreen(page->CalcScrolledPosition(at)));
    ASSERT_TRUE(WaitUntil([&] { return Shown() == "recording.htm"; })) << "shows " << Shown();
    EXPECT_TRUE(WaitUntil([&] {
        return contents->GetItemText(contents->GetSelection()) == SourceTitle("recording.htm");
    })) << "the contents follow the link";

    // The picture of the marked area, drawn in the page as in the file.
    static_cast<HelpViewer*>(viewer)->ShowTopic("/recording.htm#area");
    const SourceContents source = ReadSourceContents();
    // Looks for the entry with the anchor: selecting one for plain recording.htm would not be
    // enough.
    const auto entry = std::find(source.pages.begin(), source.pages.end(), "recording.htm#area");
    ASSERT_NE(entry, source.pages.end());
    EXPECT_EQ(contents->GetItemText(contents->GetSelection()).utf8_string(),
              source.names[std::size_t(entry - source.pages.begin())])
        << "the entry of the part shown";
    const wxImage picture(wxString::FromUTF8(SourceDir() + "/images/border.png"));
    ASSERT_TRUE(picture.IsOk());
    // The colour is sampled from the picture itself and packed as 0xRRGGBB, the form the
    // snapshot's pixels are compared in.
    const std::uint32_t green = std::uint32_t(picture.GetRed(90, 52)) << 16 |
                                std::uint32_t(picture.GetGreen(90, 52)) << 8 |
                                picture.GetBlue(90, 52);
    int inFile = 0;
    for (int y = 0; y < picture.GetHeight(); ++y)
        for (int x = 0; x < picture.GetWidth(); ++x)
            inFile += (std::uint32_t(picture.GetRed(x, y)) << 16 |
                       std::uint32_t(picture.GetGreen(x, y)) << 8 | picture.GetBlue(x, y)) == green;
    // Equal counts mean the picture is shown whole, unscaled and in its own colours. This works
    // only while nothing else in the page window has exactly this green.
    const wxRect shown = page->GetScreenRect();
    const auto onScreen = [&] {
        // A new snapshot for each try, since the page may still be drawing.
        const Picture p = Screen().Snapshot(shown.x, shown.y, shown.width, shown.height);
        return int(std::count(p.rgb.begin(), p.rgb.end(), green));
    };
    EXPECT_TRUE(WaitUntil([&] { return onScreen() == inFile; }))
        << onScreen() << " of the picture's " << inFile << " green pixels show";
}

TEST_F(HelpViewerTest, ServesTheFilesOfOpenBooksOnly) {
    ASSERT_NO_FATAL_FAILURE(Open());
    wxFileSystem files;
    // Sets the base for the relative names below, so they resolve beside recording.htm as links in
    // that page would.
    files.ChangePathTo(HelpFileSystem::Location(BuiltFile(), "/recording.htm"));
    {
        // OpenFile hands over ownership, so each result goes into a unique_ptr; null means not
        // served.
        std::unique_ptr<wxFSFile> file(files.OpenFile("images/border.png"));
        ASSERT_TRUE(file);
        EXPECT_EQ(file->GetMimeType(), "image/png");
        const wxImage served(*file->GetStream(), wxBITMAP_TYPE_PNG);
        const wxImage written(wxString::FromUTF8(SourceDir() + "/images/border.png"));
        ASSERT_TRUE(served.IsOk() && written.IsOk());
        // Must hold before memcmp, which reads as many bytes from both images as the written one
        // has: three per pixel.
        ASSERT_EQ(served.GetSize(), written.GetSize());
        EXPECT_EQ(0, std::memcmp(served.GetData(), written.GetData(),
                                 std::size_t(written.GetWidth() * written.GetHeight() * 3)));
    }
    {
        std::unique_ptr<wxFSFile> file(files.OpenFile("sound.htm#device"));
        ASSERT_TRUE(file);
        EXPECT_EQ(file->GetMimeType(), "text/html");
        // The anchor is split off the name before the lookup and handed back separately.
        EXPECT_EQ(file->GetAnchor(), "device");
        wxStringOutputStream text;
        file->GetStream()->Read(text);
        EXPECT_EQ(text.GetString().utf8_string(), ReadText(SourceDir() + "/sound.htm"));
    }
    EXPECT_FALSE(std::unique_ptr<wxFSFile>(files.OpenFile("no-such-page.htm")));

    // The same book under another name was never opened, so it is not served.
    TempDir dir;
    fs::copy_file(BuiltFile(), dir.File("copy.chm"));
    wxFileSystem other;
    EXPECT_FALSE(std::unique_ptr<wxFSFile>(
        other.OpenFile(HelpFileSystem::Location(dir.File("copy.chm"), "/welcome.htm"))));

    // Nor is this one once its viewer is gone.
    viewer->Destroy();
    // The viewer is deleted only once events run, so the book may stay open until the owner's
    // child list is empty.
    ASSERT_TRUE(WaitUntil([&] { return owner->GetChildren().empty(); }));
    EXPECT_FALSE(std::unique_ptr<wxFSFile>(
        other.OpenFile(HelpFileSystem::Location(BuiltFile(), "/welcome.htm"))));
}

TEST_F(HelpViewerTest, WhatIsNotAHelpFileOpensNothing) {
    TempDir dir;
    RunCommand("printf '<html>not compiled</html>' > '" + dir.File("text.chm") + "'");
    RunCommand("touch '" + dir.File("empty.chm") + "'");
    fs::copy_file(BuiltFile(), dir.File("cut.chm"));
    // The first half still begins like a real help file, so a look at the first bytes alone would
    // not reject it.
    fs::resize_file(dir.File("cut.chm"), fs::file_size(BuiltFile()) / 2);
    // Besides the damaged files, the list has a path that does not exist and a folder.
    for (const std::string& path : {dir.File("absent.chm"), dir.File("empty.chm"),
                                    dir.File("text.chm"), dir.Path(), dir.File("cut.chm")}) {
        SCOPED_TRACE(path);
        // Taken before the call, so a viewer or message box left open shows up as a higher count.
        const std::size_t windows = TopLevelWindows();
        EXPECT_EQ(HtmlHelp(owner, path), nullptr);
        Settle();
        EXPECT_EQ(TopLevelWindows(), windows);
        EXPECT_TRUE(owner->GetChildren().empty());
    }
}

// Small books compiled here by the same compiler, each lacking a part.
struct Book {
    const char* what;
    // Whole lines, each ending in a newline, or empty.
    const char* options; // of the project file, besides the output and the title
    const char* files;   // of the project file
    const char* opens;   // the title of the page shown first; null: nothing opens
};

// The contents list b.htm first and the project lists a.htm first, so the title tells which was
// used: "Second" means the contents, "First" the file list.
const Book kBooks[] = {
    {"no default topic: its first contents entry", "Contents file=c.hhc\n", "a.htm\nb.htm\n",
     "Second"},
    {"a default topic not in it: its first contents entry",
     "Contents file=c.hhc\nDefault topic=missing.htm\n", "a.htm\nb.htm\n", "Second"},
    {"neither default topic nor contents: its first page", "", "a.htm\nb.htm\n", "First"},
    {"no page at all: nothing", "", "s.css\n", nullptr},
};

TEST_F(HelpViewerTest, ABookWithoutAStartOpensWhatItCan) {
    for (const auto& book : kBooks) {
        SCOPED_TRACE(book.what);
        TempDir dir;
        const auto write = [&](const char* name, const std::string& text) {
            std::FILE* f = std::fopen(dir.File(name).c_str(), "w");
            std::fputs(text.c_str(), f);
            std::fclose(f);
        };
        write("a.htm", "<html><head><title>First</title></head><body>one</body></html>");
        write("b.htm", "<html><head><title>Second</title></head><body>two</body></html>");
        write("s.css", "body { color: black; }");
        write("c.hhc", R"(<ul><li><object type="text/sitemap"><param name="Name" value="Second">
            <param name="Local" value="b.htm"></object><li><object type="text/sitemap">
            <param name="Name" value="First"><param name="Local" value="a.htm"></object></ul>)");
        // The newline before [FILES] keeps the header on a line of its own whatever the options
        // are; with none, it follows "Title=T" and a blank line.
        write("p.hhp", std::string("[OPTIONS]\nCompiled file=t.chm\nTitle=T\n") + book.options +
                           "\n[FILES]\n" + book.files);
        // Run inside the folder because the project names its files without a path. Needs chmcmd
        // on the PATH.
        const CommandResult made = RunCommand("cd '" + dir.Path() + "' && chmcmd p.hhp");
        ASSERT_EQ(made.exitCode, 0) << made.out << made.err;

        wxFrame* opened = HtmlHelp(owner, dir.File("t.chm"));
        if (!book.opens) {
            EXPECT_EQ(opened, nullptr);
            continue;
        }
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(FindChild<wxHtmlWindow>(opened)->GetOpenedPageTitle(), book.opens);
        opened->Destroy();
        // The viewer has to be gone before the folder with its book is removed at the end of this
        // round, and before the next book opens.
        ASSERT_TRUE(WaitUntil([&] { return owner->GetChildren().empty(); }));
    }
}

TEST_F(HelpViewerTest, ASecondCallRaisesTheOpenViewer) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const auto items = Items();
    contents->SelectItem(items.back());
    // The viewer must first have left the default topic, or finding it there after the second call
    // would prove nothing.
    ASSERT_NE(Shown(), ProjectOption("Default topic"));
    // The same pointer comes back and the owner still has one child, so no second viewer was made;
    // the open one returns to the default topic.
    EXPECT_EQ(HtmlHelp(owner, BuiltFile()), viewer);
    EXPECT_EQ(Shown(), ProjectOption("Default topic"));
    EXPECT_EQ(owner->GetChildren().size(), 1u);
}

TEST_F(HelpViewerTest, EscapeClosesTheViewer) {
    ASSERT_NO_FATAL_FAILURE(Open());
    contents->SetFocus();
    // Keys go to whatever has the focus, so it must have arrived before Escape is sent. The tree
    // gets the key, and the viewer has to close all the same.
    ASSERT_TRUE(WaitUntil([&] { return contents->HasFocus(); }));
    wxUIActionSimulator().Char(WXK_ESCAPE);
    // An empty child list means the viewer was destroyed, not just hidden.
    EXPECT_TRUE(WaitUntil([&] { return owner->GetChildren().empty(); }));
    EXPECT_TRUE(owner->IsShown());
}

TEST_F(HelpViewerTest, TheViewerClosesWithItsOwner) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::string caption =
        ProjectOption("Title") + " - " + SourceTitle(ProjectOption("Default topic"));
    // The window must be seen on the screen first, or its absence at the end would say nothing.
    ASSERT_TRUE(WaitUntil([&] { return Screen().WindowsNamed(caption).size() == 1; }));
    owner->Destroy();
    // Keeps TearDown from destroying the frame a second time. The viewer and its panes go with the
    // owner, so their pointers must not be used after this either.
    owner = nullptr;
    EXPECT_TRUE(WaitUntil([] { return TopLevelWindows() == 0; }));
    // Asked of the X server as well, which may drop the window later than wxWidgets does.
    EXPECT_TRUE(WaitUntil([&] { return Screen().WindowsNamed(caption).empty(); }));
}

} // namespace
