// The contents of a help book: the entries of its sitemap file (".hhc"),
// nested lists of objects that each carry a name and a page.
#pragma once

#include <string>
#include <vector>
#include <wx/string.h>

struct HelpTopic {
    int level = 0;    // 1 for the outermost list, deeper lists count up
    wxString name;    // the text shown in the contents
    std::string page; // archive path with any anchor ("/dir/page.htm#part"); empty for a heading
};

// The entries of a sitemap in document order. `folder` is the archive folder
// of the sitemap file ("/"), against which relative pages are resolved.
std::vector<HelpTopic> ParseHelpContents(const std::string& sitemap, const std::string& folder);

// Text of a help file as wx shows it: UTF-8, or Latin-1 where it is not.
wxString DecodeHelpText(const std::string& bytes);
