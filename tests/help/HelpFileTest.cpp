// The built help file: a real compiled help file (ITSF) that libchm's own
// extractor unpacks into exactly the pages of help/, whose links all lead to
// files of the book, and that our reader reads alike.
#include "app/HelpArchive.h"
#include "app/HelpContents.h"
#include "tests/help/HelpSources.h"
#include "tests/support/Pictures.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>

using namespace helptest;
using testsupport::RunCommand;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// The book unpacked by extract_chmLib, once for the suite.
class HelpFile : public ::testing::Test {
protected:
    // The tests only read the unpacked files, so one extraction serves them all. Its result is
    // kept and not checked here: SetUp checks it, so that each test fails with the extractor's own
    // output.
    static void SetUpTestSuite() {
        s_dir = new TempDir;
        s_extracted = RunCommand("extract_chmLib '" + BuiltFile() + "' '" + s_dir->Path() + "'");
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(s_extracted.exitCode, 0) << s_extracted.out << s_extracted.err;
    }

    static std::string Extracted(const std::string& name) { return s_dir->File(name); }

    // The book's own files as the extractor wrote them, relative to the book's root.
    static std::vector<std::string> ExtractedFiles() {
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(s_dir->Path())) {
            const std::string name = fs::relative(entry.path(), s_dir->Path()).generic_string();
            // Names starting with # or $ are the format's internal files, not pages of the book.
            // The first character of the whole relative path counts, so whatever lies in an
            // internal folder is left out too.
            if (entry.is_regular_file() && name[0] != '#' && name[0] != '$')
                files.push_back(name);
        }
        return files;
    }

    // A pointer, so that the folder is made and deleted with the suite and not with the program's
    // static objects.
    static inline TempDir* s_dir = nullptr;
    static inline testsupport::CommandResult s_extracted;
};

// The contents (.hhc) and the index (.hhk) count as pages, because they are HTML with links as
// well. The comparison is case-sensitive: "A.HTM" is no page.
bool IsPage(const std::string& name) {
    const std::string ext = fs::path(name).extension().string();
    return ext == ".htm" || ext == ".hhc" || ext == ".hhk";
}

TEST_F(HelpFile, IsACompiledHelpFile) {
    EXPECT_EQ(ReadText(BuiltFile()).substr(0, 4), "ITSF");
}

TEST_F(HelpFile, HoldsEveryPageAsWritten) {
    const auto sources = SourceFiles();
    // Without any sources the loop below would compare nothing and pass.
    ASSERT_FALSE(sources.empty());
    for (const auto& name : sources) {
        ASSERT_TRUE(fs::exists(Extracted(name))) << name << " is not in the book";
        EXPECT_EQ(ReadText(Extracted(name)), ReadText(SourceDir() + "/" + name)) << name;
    }
}

// 7-Zip reads the book with a CHM reader of its own (not libchm): it finds
// the same files, byte for byte.
TEST_F(HelpFile, AnotherReaderFindsTheSameFiles) {
    TempDir other;
    // The option and its folder are quoted as one argument, because 7-Zip wants no space after -o;
    // -y answers its questions, as nobody is there to do it.
    const auto unpacked = RunCommand("7zz x -y '-o" + other.Path() + "' '" + BuiltFile() + "'");
    ASSERT_EQ(unpacked.exitCode, 0) << unpacked.out << unpacked.err;
    std::vector<std::string> pages;
    // Only the names of pages are collected, so other files that this reader unpacks, such as
    // internal ones, do not count as a difference.
    for (const auto& entry : fs::recursive_directory_iterator(other.Path()))
        if (entry.is_regular_file() && IsPage(entry.path().string()))
            pages.push_back(fs::relative(entry.path(), other.Path()).generic_string());
    std::vector<std::string> ours;
    for (const auto& name : ExtractedFiles()) {
        if (IsPage(name))
            ours.push_back(name);
        // The contents are compared for every file of the book, pictures included, not only for
        // pages.
        EXPECT_EQ(ReadText(other.File(name)), ReadText(Extracted(name))) << name;
    }
    // A directory is listed in no particular order, so both lists are sorted before they are
    // compared.
    std::sort(pages.begin(), pages.end());
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(pages, ours);
    // Two empty lists would be equal too.
    EXPECT_FALSE(ours.empty());
}

TEST_F(HelpFile, EveryLinkLeadsToAFileOfTheBook) {
    for (const auto& name : ExtractedFiles()) {
        if (!IsPage(name))
            continue;
        const std::string page = ReadText(Extracted(name));
        // Pages link by href and src, the contents and the index by the "Local" parameter of their
        // objects; all go through the same checks.
        auto links = AttributeValues(page, "href");
        for (const auto& more : {AttributeValues(page, "src"), ParamValues(page, "Local")})
            links.insert(links.end(), more.begin(), more.end());
        for (const auto& link : links) {
            SCOPED_TRACE(name + " links to " + link);
            // A colon would mean a scheme such as http:, and so a target outside the book.
            EXPECT_EQ(link.find(':'), std::string::npos) << "a help page must work offline";
            // "a.htm#one" leads to a.htm, a link without # is kept whole, and "#one" leaves an
            // empty target, which stands for the page itself. Other targets are sought from the
            // folder of the page that holds the link.
            const std::string target = link.substr(0, link.find('#'));
            const fs::path file = target.empty() ? fs::path(Extracted(name))
                                                 : fs::path(Extracted(name)).parent_path() / target;
            ASSERT_TRUE(fs::is_regular_file(file));
            if (link.find('#') == std::string::npos)
                continue;
            const std::string anchor = link.substr(link.find('#') + 1);
            const std::string html = ReadText(file.string());
            // An anchor may be given by a name or by an id, so both are collected.
            auto anchors = AttributeValues(html, "name");
            const auto ids = AttributeValues(html, "id");
            anchors.insert(anchors.end(), ids.begin(), ids.end());
            EXPECT_NE(std::find(anchors.begin(), anchors.end(), anchor), anchors.end())
                << "no anchor " << anchor;
        }
    }
}

TEST_F(HelpFile, OurReaderReadsWhatTheExtractorUnpacked) {
    const auto archive = HelpArchive::Open(BuiltFile());
    ASSERT_TRUE(archive);
    const auto listed = archive->Files();
    for (const auto& name : ExtractedFiles()) {
        // The reader's names start at the book's root with a slash, the extracted ones have none.
        // Names that only the reader lists are not looked at.
        EXPECT_NE(std::find(listed.begin(), listed.end(), "/" + name), listed.end()) << name;
        EXPECT_EQ(archive->Read("/" + name), ReadText(Extracted(name))) << name;
    }
    EXPECT_FALSE(archive->Read("/no-such-page.htm"));
}

TEST_F(HelpFile, NamesTheBookAsTheProjectDoes) {
    const auto archive = HelpArchive::Open(BuiltFile());
    ASSERT_TRUE(archive);
    // The project file gives its paths without the leading slash that names in the archive have.
    // The title is no path and is compared as it is.
    EXPECT_EQ(archive->DefaultTopic(), "/" + ProjectOption("Default topic"));
    EXPECT_EQ(archive->ContentsFile(), "/" + ProjectOption("Contents file"));
    EXPECT_EQ(archive->Title(), ProjectOption("Title"));
}

// The contents name every page, each chapter by its page's title.
TEST_F(HelpFile, ContentsListEveryPageUnderItsTitle) {
    const auto archive = HelpArchive::Open(BuiltFile());
    ASSERT_TRUE(archive);
    const auto sitemap = archive->Read(archive->ContentsFile());
    ASSERT_TRUE(sitemap);
    std::set<std::string> listed;
    for (const auto& topic : ParseHelpContents(*sitemap, "/")) {
        // Entries may point to a section; the archive knows only the page before the #.
        const std::string page = topic.page.substr(0, topic.page.find('#'));
        ASSERT_TRUE(archive->Contains(page)) << topic.page;
        listed.insert(page.substr(1));
        // Deeper entries can name sections of a page, so only those of the outermost list are held
        // to the page's title.
        if (topic.level == 1) {
            EXPECT_EQ(topic.name.utf8_string(), PageTitle(ReadText(SourceDir() + page)));
        }
    }
    // The other direction: the loop above finds entries without a page, this one finds pages
    // without an entry.
    for (const auto& name : SourceFiles()) {
        if (fs::path(name).extension() == ".htm") {
            EXPECT_TRUE(listed.count(name)) << name << " is missing from the contents";
        }
    }
}

// Each case makes its own file in the folder it is given. The maker is a plain function pointer,
// so its lambda cannot capture anything.
struct NotAHelpFile {
    const char* what;
    std::string (*make)(const TempDir&); // the path to open
};

const NotAHelpFile kNotHelpFiles[] = {
    {"missing", [](const TempDir& d) { return d.File("absent.chm"); }},
    {"empty",
     [](const TempDir& d) {
         RunCommand("touch '" + d.File("empty.chm") + "'");
         return d.File("empty.chm");
     }},
    {"text",
     [](const TempDir& d) {
         RunCommand("printf '<html>not compiled</html>' > '" + d.File("text.chm") + "'");
         return d.File("text.chm");
     }},
    {"folder", [](const TempDir& d) { return d.Path(); }},
};

TEST(HelpArchive, OpensNothingThatIsNotAHelpFile) {
    for (const auto& c : kNotHelpFiles) {
        // A fresh folder for each case, so that no file of an earlier one is found.
        TempDir dir;
        EXPECT_FALSE(HelpArchive::Open(c.make(dir))) << c.what;
    }
}

// A book cut short (a copy that failed) is no book: libchm alone would read
// its missing part as zeros.
TEST(HelpArchive, OpensNothingOfABookCutShort) {
    TempDir dir;
    const std::string cut = dir.File("cut.chm");
    const auto size = fs::file_size(BuiltFile());
    // Cut to little more than the beginning, to half, and by a single byte: the last shows that
    // even the smallest loss is noticed. The 100 is converted because all values of the list must
    // have the type that file_size returns.
    for (const auto keep : {std::uintmax_t(100), size / 2, size - 1}) {
        // Each round starts again from the whole book; without overwriting, the copy would fail on
        // the file that the round before has cut.
        fs::copy_file(BuiltFile(), cut, fs::copy_options::overwrite_existing);
        fs::resize_file(cut, keep);
        EXPECT_FALSE(HelpArchive::Open(cut)) << "cut to " << keep << " of " << size << " bytes";
    }
}

// `folder` is where the sitemap lies in the book: relative pages are resolved against it. `topics`
// are the entries expected, in the order of the sitemap.
struct SitemapCase {
    const char* what;
    const char* sitemap;
    const char* folder;
    std::vector<HelpTopic> topics;
};

// The name is decoded as UTF-8 whatever the locale, so that "Größe" compares equal. Level 1 is the
// outermost list.
HelpTopic T(int level, const char* name, const char* page) {
    return HelpTopic{level, wxString::FromUTF8(name), page};
}

// The expected pages show the rules. From "/docs/", "sub\p.htm" becomes "/docs/sub/p.htm" with its
// backslash turned, "/r.htm" stays as it is, and of an ms-its address only the part after "::" is
// kept. A heading or a web address remains an entry with an empty page, while an object without a
// name gives none. Tags and attributes are read in either case, and list items need no closing
// tag.
const SitemapCase kSitemaps[] = {
    {"nested lists",
     R"(<ul><li><object type="text/sitemap"><param name="Name" value="A">
        <param name="Local" value="a.htm"></object>
        <ul><li><object type="text/sitemap"><param name="Name" value="A1">
        <param name="Local" value="a.htm#one"></object></ul>
        <li><object type="text/sitemap"><param name="Name" value="B">
        <param name="Local" value="b.htm"></object></ul>)",
     "/",
     {T(1, "A", "/a.htm"), T(2, "A1", "/a.htm#one"), T(1, "B", "/b.htm")}},
    {"pages beside the sitemap, from the root, and in this book",
     R"(<UL><LI><OBJECT TYPE="text/sitemap"><PARAM NAME="name" VALUE="Rel">
        <PARAM NAME="local" VALUE="sub\p.htm"></OBJECT>
        <LI><OBJECT TYPE="text/sitemap"><PARAM NAME="Name" VALUE="Root">
        <PARAM NAME="Local" VALUE="/r.htm"></OBJECT>
        <LI><OBJECT TYPE="text/sitemap"><PARAM NAME="Name" VALUE="Its">
        <PARAM NAME="Local" VALUE="ms-its:book.chm::/i.htm"></OBJECT></UL>)",
     "/docs/",
     {T(1, "Rel", "/docs/sub/p.htm"), T(1, "Root", "/r.htm"), T(1, "Its", "/i.htm")}},
    {"headings, web pages, entities and non-ASCII names",
     R"(<ul><li><object type="text/sitemap"><param name="Name" value="Sound &amp; Video">
        </object><li><object type="text/sitemap"><param name="Name" value="Web">
        <param name="Local" value="http://example.org/"></object>
        <li><object type="text/sitemap"><param name="Name" value="Größe">
        <param name="Local" value="g.htm"></object></ul>)",
     "/",
     {T(1, "Sound & Video", ""), T(1, "Web", ""), T(1, "Größe", "/g.htm")}},
    {"properties and nameless objects are no entries",
     R"(<object type="text/site properties"><param name="Name" value="Props"></object>
        <ul><li><object type="text/sitemap"><param name="Local" value="x.htm"></object>
        <li><object type="text/sitemap"><param name="Name" value="Y">
        <param name="Local" value="y.htm"></object></ul>)",
     "/",
     {T(1, "Y", "/y.htm")}},
};

TEST(HelpContents, ReadsTheEntriesOfASitemap) {
    for (const auto& c : kSitemaps) {
        SCOPED_TRACE(c.what);
        const auto topics = ParseHelpContents(c.sitemap, c.folder);
        // The loop indexes both lists by the same number, so a different count must end the test
        // first.
        ASSERT_EQ(topics.size(), c.topics.size());
        for (std::size_t i = 0; i < topics.size(); ++i) {
            EXPECT_EQ(topics[i].level, c.topics[i].level) << i;
            EXPECT_EQ(topics[i].name, c.topics[i].name) << i;
            EXPECT_EQ(topics[i].page, c.topics[i].page) << i;
        }
    }
}

} // namespace
