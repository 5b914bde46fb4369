// Where the program's own data lies.
#include "app/ProgramFolders.h"

#include <filesystem>
#include <sys/stat.h>
#include <wx/stdpaths.h>

namespace programfolders {
namespace {

// Builds its paths from the running binary's location at each call; only the help book can fall
// back to the start folder.
constexpr const char* kHelpFile = "tarsenhelp.chm";

bool IsFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::string DataFolder() {
    const std::filesystem::path binary(wxStandardPaths::Get().GetExecutablePath().utf8_string());
    // With the binary in /usr/bin and "../share/vistrel" configured, normalising folds the ".."
    // away and gives /usr/share/vistrel.
    std::string folder = (binary.parent_path() / VISTREL_DATA_FROM_BINARY).lexically_normal();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::vector<std::string> OwnFolders() {
    return {DataFolder(), VISTREL_DATA_FOLDER};
}

std::string HelpBook(const std::string& startupFolder) {
    const std::string installed = DataFolder() + "/" + kHelpFile;
    // The fallback is returned unchecked, so that file may not exist.
    return IsFile(installed) ? installed : startupFolder + "/" + kHelpFile;
}

} // namespace programfolders
