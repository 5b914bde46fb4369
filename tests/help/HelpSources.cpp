// Reading the help sources for the tests.
#include "tests/help/HelpSources.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace helptest {

namespace {

// Lowers byte for byte, so the result has the same length and an offset found in it also fits the
// original text. ValuesAfter and PageTitle depend on that.
std::string Lower(std::string text) {
    // std::tolower is undefined for negative values, which bytes of UTF-8 text are where char is
    // signed; hence the unsigned char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The quoted values that follow `key` (already lower case) in `html`.
std::vector<std::string> ValuesAfter(const std::string& html, const std::string& key) {
    std::vector<std::string> values;
    const std::string lower = Lower(html);
    // The search runs on the lowered copy, but values are cut from the original and keep their
    // case: ` HREF="A.htm"` yields "A.htm".
    for (std::size_t at = lower.find(key); at != std::string::npos; at = lower.find(key, at + 1)) {
        const std::size_t start = at + key.size();
        const std::size_t end = html.find('"', start);
        // A value without a closing quote is left out.
        if (end != std::string::npos)
            values.push_back(html.substr(start, end - start));
    }
    return values;
}

} // namespace

std::string SourceDir() {
    return VISTREL_HELP_SOURCES;
}

std::string BuiltFile() {
    return VISTREL_HELP_FILE;
}

std::vector<std::string> SourceFiles() {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(SourceDir())) {
        const fs::path& path = entry.path();
        const std::string ext = path.extension().string();
        if (!entry.is_regular_file() || ext == ".hhp" || ext == ".cmake" ||
            path.filename() == "CMakeLists.txt")
            continue;
        // Forward slashes on every platform, as in the paths inside the book.
        files.push_back(fs::relative(path, SourceDir()).generic_string());
    }
    // Directory iteration has no set order; sorting makes the list comparable.
    std::sort(files.begin(), files.end());
    return files;
}

std::string ReadText(const std::string& path) {
    // A file that cannot be opened reads as an empty string, just like an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string ProjectOption(const std::string& key) {
    std::istringstream project(ReadText(SourceDir() + "/tarsenhelp.hhp"));
    for (std::string line; std::getline(project, line);) {
        // Only a match at the start of the line counts, in the same case; the first such line
        // wins.
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return {};
}

std::string PageTitle(const std::string& html) {
    const std::string lower = Lower(html);
    const std::size_t open = lower.find("<title>");
    const std::size_t close = lower.find("</title>");
    if (open == std::string::npos || close == std::string::npos || close < open)
        return {};
    // 7 is the length of "<title>". For "<title>Sound</title>", open is 0 and close is 12, so 5
    // characters from offset 7 are taken.
    return html.substr(open + 7, close - open - 7);
}

std::vector<std::string> AttributeValues(const std::string& html, const std::string& attribute) {
    std::vector<std::string> values;
    // The leading white space keeps `id` from matching inside `data-id`. Values come grouped by
    // that character, not in page order.
    for (const char* space : {" ", "\n", "\t"}) {
        const auto found = ValuesAfter(html, space + Lower(attribute) + "=\"");
        values.insert(values.end(), found.begin(), found.end());
    }
    return values;
}

std::vector<std::string> ParamValues(const std::string& sitemap, const std::string& name) {
    // One scan keeps document order, but the tag must be spelled with name first, single spaces
    // and double quotes.
    return ValuesAfter(sitemap, "<param name=\"" + Lower(name) + "\" value=\"");
}

} // namespace helptest
