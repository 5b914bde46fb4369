// The help viewer and the call that opens it.
#include "app/HelpViewer.h"

#include "app/HelpArchive.h"
#include "app/HelpFileSystem.h"

#include <wx/filename.h>
#include <wx/html/htmlwin.h>
#include <wx/imaggif.h>
#include <wx/imagjpeg.h>
#include <wx/imagpng.h>
#include <wx/splitter.h>
#include <wx/toplevel.h>
#include <wx/treectrl.h>

namespace {

// The page a contents entry shows.
struct TopicData : wxTreeItemData {
    // The tree control owns this data once it is attached to an item and deletes it with the item.
    explicit TopicData(std::string p) : page(std::move(p)) {}
    const std::string page;
};

std::string WithoutAnchor(const std::string& page) {
    // With no "#" find gives npos and the whole page is returned; "/a.htm#part" gives "/a.htm",
    // the form the archive can look up.
    return page.substr(0, page.find('#'));
}

// The book's sitemap: the one #SYSTEM names, else the first in the archive.
std::string ContentsFileOf(const HelpArchive& archive) {
    // The name in #SYSTEM is only a claim: when the archive has no such file, the search below
    // still finds a sitemap.
    if (!archive.ContentsFile().empty() && archive.Contains(archive.ContentsFile()))
        return archive.ContentsFile();
    for (const auto& file : archive.Files()) {
        if (wxString::FromUTF8(file).Lower().EndsWith(".hhc"))
            return file;
    }
    return {};
}

std::vector<HelpTopic> ContentsOf(const HelpArchive& archive) {
    const std::string file = ContentsFileOf(archive);
    const auto sitemap = file.empty() ? std::nullopt : archive.Read(file);
    // The folder is what precedes the last slash: "/dir/book.hhc" gives "/dir" and "/book.hhc"
    // gives an empty string. A book without a readable sitemap has no entries but can still be
    // shown.
    return sitemap ? ParseHelpContents(*sitemap, file.substr(0, file.rfind('/')))
                   : std::vector<HelpTopic>{};
}

// The book's default topic, else its first contents entry with a page, else
// its first page; only a page that can be read counts.
std::string DefaultTopicOf(const HelpArchive& archive, const std::vector<HelpTopic>& topics) {
    // The page is really read, not just looked up, because a listed file can still be damaged or
    // over the size limit.
    const auto readable = [&](const std::string& page) {
        return !page.empty() && archive.Read(WithoutAnchor(page)).has_value();
    };
    if (readable(archive.DefaultTopic()))
        return archive.DefaultTopic();
    for (const auto& topic : topics) {
        if (readable(topic.page))
            return topic.page;
    }
    for (const auto& file : archive.Files()) {
        const wxString name = wxString::FromUTF8(file).Lower();
        if ((name.EndsWith(".htm") || name.EndsWith(".html")) && readable(file))
            return file;
    }
    // An empty result makes HtmlHelp give up before any window exists.
    return {};
}

HelpViewer* OpenViewer(wxWindow* owner, const wxString& path) {
    if (!owner)
        return nullptr;
    // Viewers are children of their owner, so the child list serves as the register of open ones.
    // A closed frame stays in it until wxWidgets deletes it, hence the IsBeingDeleted test.
    for (wxWindow* child : owner->GetChildren()) {
        auto* viewer = dynamic_cast<HelpViewer*>(child);
        if (viewer && viewer->Path() == path && !viewer->IsBeingDeleted())
            return viewer;
    }
    return nullptr;
}

// Pictures in the pages: the formats help books use.
void AddImageFormats() {
    // Image handlers belong to the whole program; each is added only if absent, so opening a
    // second book adds none twice.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_GIF))
        wxImage::AddHandler(new wxGIFHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG))
        wxImage::AddHandler(new wxJPEGHandler);
}

} // namespace

// The viewer's share of the archive is what keeps the book reachable, since HelpFileSystem holds
// only a weak one.
HelpViewer::HelpViewer(wxWindow* owner, const wxString& path, std::shared_ptr<HelpArchive> archive,
                       const std::vector<HelpTopic>& topics, const std::string& defaultTopic)
    : wxFrame(owner, wxID_ANY, "Help", wxDefaultPosition, wxSize(800, 560)), m_path(path),
      m_archive(std::move(archive)), m_defaultTopic(defaultTopic) {
    // The cast gives null for an owner that is not a top-level window, and the frame then keeps
    // its default icon.
    if (auto* window = dynamic_cast<wxTopLevelWindow*>(owner))
        SetIcons(window->GetIcons());
    auto* split = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                       wxSP_LIVE_UPDATE | wxSP_3D);
    m_contents =
        new wxTreeCtrl(split, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                       wxTR_HAS_BUTTONS | wxTR_HIDE_ROOT | wxTR_LINES_AT_ROOT | wxTR_SINGLE);
    m_page = new wxHtmlWindow(split);
    split->SetMinimumPaneSize(120);
    split->SplitVertically(m_contents, m_page, 220);
    // The caption names the book and the page shown.
    const wxString book = m_archive->Title().empty() ? wxFileName(path).GetFullName()
                                                     : DecodeHelpText(m_archive->Title());
    // The HTML window puts the title of the loaded page in place of "%s" each time it loads one.
    m_page->SetRelatedFrame(this, book + " - %s");
    // The contents are filled before the events are bound, so that building the tree cannot load a
    // page.
    FillContents(topics);
    BindEvents();
}

void HelpViewer::BindEvents() {
    m_contents->Bind(wxEVT_TREE_SEL_CHANGED, &HelpViewer::OnSelectTopic, this);
    m_page->Bind(wxEVT_HTML_LINK_CLICKED, &HelpViewer::OnLink, this);
    // Esc closes the viewer, as it closes a dialog.
    Bind(wxEVT_MENU, &HelpViewer::OnCloseKey, this, wxID_CLOSE);
    // The key is turned into a menu command with wxID_CLOSE, which the binding above takes to
    // OnCloseKey.
    wxAcceleratorEntry close(wxACCEL_NORMAL, WXK_ESCAPE, wxID_CLOSE);
    SetAcceleratorTable(wxAcceleratorTable(1, &close));
}

void HelpViewer::OnCloseKey(wxCommandEvent&) {
    Close();
}

void HelpViewer::FillContents(const std::vector<HelpTopic>& topics) {
    // parents[n] holds the last entry of level n; a level that skips ahead
    // hangs under the nearest one above it.
    std::vector<wxTreeItemId> parents{m_contents->AddRoot("Contents")};
    for (const auto& topic : topics) {
        // `parents` starts with the root alone, size 1. A level 1 entry hangs under the root and
        // makes the size 2; a level 3 entry next is cut to min(3, 2) = 2 and hangs under that
        // entry. Levels must be at least 1, as ParseHelpContents gives them, or parents.back()
        // would have nothing to return.
        const std::size_t level = std::min<std::size_t>(topic.level, parents.size());
        parents.resize(level);
        parents.push_back(
            m_contents->AppendItem(parents.back(), topic.name, -1, -1, new TopicData(topic.page)));
    }
    wxTreeItemIdValue cookie;
    // Only the outermost entries are opened; the root itself is hidden.
    for (auto item = m_contents->GetFirstChild(m_contents->GetRootItem(), cookie); item.IsOk();
         item = m_contents->GetNextChild(m_contents->GetRootItem(), cookie))
        m_contents->Expand(item);
}

void HelpViewer::ShowTopic(const std::string& page) {
    m_page->LoadPage(HelpFileSystem::Location(m_path, page));
    // The page is loaded first, because the selection is worked out from what the HTML window
    // reports as open.
    SelectShownTopic();
}

void HelpViewer::OnSelectTopic(wxTreeEvent& event) {
    const auto* data = static_cast<TopicData*>(m_contents->GetItemData(event.GetItem()));
    // SelectShownTopic's own selection raises this event too; m_selecting keeps it from loading
    // the page a second time. Headings have no page and leave the current one in place.
    if (m_selecting || !data || data->page.empty())
        return;
    m_page->LoadPage(HelpFileSystem::Location(m_path, data->page));
}

void HelpViewer::OnLink(wxHtmlLinkEvent& event) {
    // The window follows the link itself; the contents catch up afterwards.
    event.Skip();
    // The link is followed only after this handler returns, so asking for the opened page now
    // would give the old one.
    CallAfter(&HelpViewer::SelectShownTopic);
}

// The entry of the page and anchor shown, else the first of the page.
void HelpViewer::SelectShownTopic() {
    const wxString page = m_page->GetOpenedPage();
    const wxString anchor = m_page->GetOpenedAnchor();
    const wxString exact = anchor.empty() ? page : page + "#" + anchor;
    const wxTreeItemId current = m_contents->GetSelection();
    // Several entries may show the same place. If the selected one already does, it stays, rather
    // than jumping to the first match.
    if (current.IsOk() && Shows(current, true) == exact)
        return;
    wxTreeItemId item = FindTopic(m_contents->GetRootItem(), exact, true);
    // With no exact match, a selected entry of the same page is good enough: `item` stays invalid
    // and the selection is left alone. Otherwise the first entry of the page is taken.
    if (!item.IsOk() && !(current.IsOk() && Shows(current, false) == page))
        item = FindTopic(m_contents->GetRootItem(), page, false);
    if (!item.IsOk())
        return;
    // SelectItem sends its event before it returns, so the flag has to be set around the call.
    m_selecting = true;
    m_contents->SelectItem(item);
    m_contents->EnsureVisible(item);
    m_selecting = false;
}

// The location an entry shows, with or without its anchor; empty for a heading.
wxString HelpViewer::Shows(const wxTreeItemId& item, bool withAnchor) const {
    const auto* data = static_cast<TopicData*>(m_contents->GetItemData(item));
    if (!data || data->page.empty())
        return {};
    // The text has the same form as the location OpenFile reports for a page, which lets
    // SelectShownTopic compare the two as plain strings.
    return HelpFileSystem::Location(m_path, withAnchor ? data->page : WithoutAnchor(data->page));
}

// The first entry, depth first, that shows `location`.
wxTreeItemId HelpViewer::FindTopic(const wxTreeItemId& from, const wxString& location,
                                   bool withAnchor) const {
    wxTreeItemIdValue cookie;
    for (auto item = m_contents->GetFirstChild(from, cookie); item.IsOk();
         item = m_contents->GetNextChild(from, cookie)) {
        // An entry is tested before its children, so a parent wins over a nested entry that shows
        // the same place.
        if (Shows(item, withAnchor) == location)
            return item;
        if (const wxTreeItemId inner = FindTopic(item, location, withAnchor); inner.IsOk())
            return inner;
    }
    return {};
}

wxFrame* HtmlHelp(wxWindow* owner, const wxString& path) {
    // OpenViewer compares paths as text, so a relative path is made absolute first; otherwise one
    // book could get two viewers.
    wxFileName name(path);
    name.MakeAbsolute();
    const wxString full = name.GetFullPath();
    if (HelpViewer* open = OpenViewer(owner, full)) {
        open->ShowDefaultTopic();
        open->Raise();
        return open;
    }
    std::shared_ptr<HelpArchive> archive = HelpArchive::Open(std::string(full.fn_str()));
    if (!archive)
        return nullptr;
    // All that can fail is done before the frame is made: a book with no readable page returns
    // null without leaving a window or a served book behind.
    const std::vector<HelpTopic> topics = ContentsOf(*archive);
    const std::string topic = DefaultTopicOf(*archive, topics);
    if (topic.empty())
        return nullptr;
    AddImageFormats();
    // The book must be served and the image formats added before ShowDefaultTopic, whose LoadPage
    // finds the page and its pictures through them.
    HelpFileSystem::Serve(full, archive);
    // wxWidgets deletes the frame after it is closed. Its share of the archive outlives the local
    // one, which ends with this function.
    auto* viewer = new HelpViewer(owner, full, archive, topics, topic);
    viewer->ShowDefaultTopic();
    viewer->Show();
    return viewer;
}
