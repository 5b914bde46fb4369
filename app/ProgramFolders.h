// Where the program's own data lies once installed (its help book): the
// install's data folder, found from the binary's own place by the layout the
// build installs (bin/ beside share/vistrel), so a package, `cmake --install`
// into any prefix and a moved install all find theirs, and a binary in the
// build tree never takes an installed program's book for its own.
#pragma once

#include <string>
#include <vector>

namespace programfolders {

// "<the binary's folder>/../share/vistrel" for the layout configured.
std::string DataFolder();
// The folders that hold the program's own files, read-only for the person:
// the data folder and the one the build was configured to install into.
std::vector<std::string> OwnFolders();
// The help book: the installed one when there is one, else the one in
// `startupFolder`, the folder the program started in.
std::string HelpBook(const std::string& startupFolder);

} // namespace programfolders
