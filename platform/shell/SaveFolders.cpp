// Where the save dialogs open.
#include "platform/shell/SaveFolders.h"

#include <climits>
#include <cstdlib>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::string Canonical(const std::string& folder) {
    char resolved[PATH_MAX];
    return realpath(folder.c_str(), resolved) ? std::string(resolved) : folder;
}

bool Writable(const std::string& folder) {
    struct stat st {};
    return !folder.empty() && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           access(folder.c_str(), W_OK | X_OK) == 0;
}

// A folder the person can save into: one that takes new files, and not
// where the program's own data lies (which only root could write, and
// which a package's removal takes away).
bool Usable(const std::string& folder, const std::vector<std::string>& program) {
    if (!Writable(folder))
        return false;
    const std::string canonical = Canonical(folder);
    for (const std::string& own : program)
        if (!own.empty() && Canonical(own) == canonical)
            return false;
    return true;
}

std::string CurrentFolder() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

// The desktop's folder for the kind, as the person's user-dirs.dirs names
// it (the file xdg-user-dirs keeps); empty where it names none.
std::string DesktopFolder(SaveKind kind) {
    const gchar* folder = g_get_user_special_dir(
        kind == SaveKind::Movie ? G_USER_DIRECTORY_VIDEOS : G_USER_DIRECTORY_PICTURES);
    return folder ? std::string(folder) : std::string();
}

} // namespace

std::string FirstSaveFolder(const FolderCandidates& c) {
    const bool atHome = !c.home.empty() && Canonical(c.current) == Canonical(c.home);
    if (!atHome && Usable(c.current, c.programFolders))
        return c.current;
    if (Usable(c.desktop, c.programFolders))
        return c.desktop;
    return c.home;
}

SaveFolders& SaveFolders::Get() {
    static SaveFolders folders;
    return folders;
}

void SaveFolders::SetLastUsed(SaveKind kind, std::string folder) {
    if (kind == SaveKind::Movie)
        m_movies = std::move(folder);
    else if (kind == SaveKind::Still)
        m_stills = std::move(folder);
}

const std::string& SaveFolders::LastUsed(SaveKind kind) const {
    static const std::string none;
    return kind == SaveKind::Movie ? m_movies : kind == SaveKind::Still ? m_stills : none;
}

bool SaveFolders::Usable(const std::string& folder) const {
    return platform::Usable(folder, m_program);
}

std::string SaveFolders::InitialFolder(SaveKind kind) const {
    if (kind == SaveKind::Other)
        return {};
    // A folder since removed, unmounted or made read-only is passed over.
    if (const std::string& last = LastUsed(kind); Usable(last))
        return last;
    return FirstSaveFolder({CurrentFolder(), DesktopFolder(kind), g_get_home_dir(), m_program});
}

void SaveFolders::Remember(SaveKind kind, const std::string& path) {
    const std::string full = !path.empty() && path[0] == '/' ? path : CurrentFolder() + "/" + path;
    const auto slash = full.find_last_of('/');
    SetLastUsed(kind, slash == 0 ? "/" : full.substr(0, slash));
}

} // namespace platform
