// Reading a help book's sitemap with wxWidgets' HTML parser.
#include "app/HelpContents.h"

#include "app/HelpArchive.h"

#include <algorithm>
#include <wx/html/htmlpars.h>

namespace {

// A page as an archive path: "page.htm" beside the sitemap, "/page.htm" from
// the root, "file.chm::/page.htm" inside this book; a page elsewhere (a web
// address) cannot be shown and counts as none.
std::string ResolvePage(std::string local, const std::string& folder) {
    const std::size_t inside = local.find("::");
    // The "::" test must come before the colon test below, which would reject such a name.
    // "file.chm::/a.htm" keeps what follows the two colons, "/a.htm".
    if (inside != std::string::npos)
        return HelpArchivePath(local.substr(inside + 2));
    if (local.empty() || local.find(':') != std::string::npos)
        return {};
    std::replace(local.begin(), local.end(), '\\', '/');
    // `folder` has no trailing slash, so the root is the empty string: "page.htm" becomes
    // "/page.htm" there and "/dir/page.htm" beside a sitemap in "/dir".
    return local.front() == '/' ? local : HelpArchivePath(folder + "/" + local);
}

// wxHtmlParser wants a product and a sink for text; neither is needed here, since the entries
// leave through the handler's reference to the topic list.
class SitemapParser : public wxHtmlParser {
public:
    wxObject* GetProduct() override { return nullptr; }

protected:
    void AddText(const wxString&) override {}
};

// <UL> opens a level; <OBJECT type="text/sitemap"> with its <PARAM>s is one entry.
class SitemapHandler : public wxHtmlTagHandler {
public:
    SitemapHandler(std::vector<HelpTopic>& topics, const std::string& folder)
        : m_topics(topics), m_folder(folder) {}

    wxString GetSupportedTags() override { return "UL,OL,OBJECT,PARAM"; }

    bool HandleTag(const wxHtmlTag& tag) override {
        if (tag.GetName() == "UL" || tag.GetName() == "OL") {
            ++m_level;
            // The inner tags are handled during this call, while the level is raised, so a list
            // within a list counts 2. Returning true tells the parser that the content is done and
            // must not be walked again.
            ParseInner(tag);
            --m_level;
            return true;
        }
        if (tag.GetName() == "OBJECT") {
            // Each object starts from a blank entry, or values of the one before would stay. An
            // object outside every list has m_level 0 and is entered as level 1.
            m_entry = HelpTopic{std::max(m_level, 1), {}, {}};
            ParseInner(tag);
            // The PARAMs have filled m_entry by now. Objects of another type and entries without a
            // name are dropped here.
            if (tag.GetParam("TYPE").IsSameAs("text/sitemap", false) && !m_entry.name.empty())
                m_topics.push_back(m_entry);
            return true;
        }
        Param(tag.GetParam("NAME"), tag.GetParam("VALUE"));
        return false;
    }

private:
    void Param(const wxString& name, const wxString& value) {
        // The first value of each kind wins; a repeated Name or Local leaves the entry as it is.
        if (name.IsSameAs("Name", false) && m_entry.name.empty())
            m_entry.name = value;
        else if (name.IsSameAs("Local", false) && m_entry.page.empty())
            m_entry.page = ResolvePage(value.utf8_string(), m_folder);
    }

    std::vector<HelpTopic>& m_topics;
    const std::string m_folder;
    int m_level = 0;
    HelpTopic m_entry;
};

} // namespace

std::vector<HelpTopic> ParseHelpContents(const std::string& sitemap, const std::string& folder) {
    std::vector<HelpTopic> topics;
    std::string base = folder;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    SitemapParser parser;
    // The parser deletes the handler. The handler writes straight into `topics`, which therefore
    // has to outlive the parse.
    parser.AddTagHandler(new SitemapHandler(topics, base));
    parser.Parse(DecodeHelpText(sitemap));
    return topics;
}

wxString DecodeHelpText(const std::string& bytes) {
    // FromUTF8 gives an empty string for bytes that are not valid UTF-8, so an empty result from
    // non-empty input selects Latin-1, where each byte is a character.
    const wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    if (!text.empty() || bytes.empty())
        return text;
    return wxString(bytes.data(), wxConvISO8859_1, bytes.size());
}
