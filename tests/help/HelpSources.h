// What the help sources in help/ say, read with plain string scans, so that
// tests compare the built book and the viewer with the pages as written.
#pragma once

#include <string>
#include <vector>

namespace helptest {

std::string SourceDir(); // help/ of the source tree
std::string BuiltFile(); // tarsenhelp.chm beside the vistrel binary

// The files the book is made of, relative to help/ ("images/border.png"):
// everything there but the project file and the build's own files.
std::vector<std::string> SourceFiles();
std::string ReadText(const std::string& path);

// A value of the project file's [OPTIONS] ("Default topic").
std::string ProjectOption(const std::string& key);
// The text of a page's <title>.
std::string PageTitle(const std::string& html);

// Values of an attribute wherever it occurs (`href`, `src`, `name`, `id`).
std::vector<std::string> AttributeValues(const std::string& html, const std::string& attribute);
// Values of a sitemap's <param name="NAME" value="...">, in order.
std::vector<std::string> ParamValues(const std::string& sitemap, const std::string& name);

} // namespace helptest
