// Where the save dialogs open. Movies and stills each keep the folder a
// person last saved into (the program keeps both in its profile), since
// people keep them apart: a movie saved into Videos should not send the
// next still there. The first time, or when that folder is gone or can no
// longer be written, a dialog opens in a folder the person can write that
// is not the program's own: the current folder, else the desktop's Videos
// (movies) or Pictures (stills) folder, else the home folder.
#pragma once

#include <string>
#include <vector>

namespace platform {

enum class SaveKind { Other, Movie, Still };

// What the first choice is made from.
struct FolderCandidates {
    std::string current; // the process's current folder
    std::string desktop; // Videos or Pictures of the desktop's user folders; may be empty
    std::string home;
    std::vector<std::string> programFolders; // the program's own, read-only data
};

// The first folder of `c` that can be written and is not the program's own.
// The home folder counts as the current one only at the end: a menu starts
// programs there, which says nothing of where a person keeps movies.
std::string FirstSaveFolder(const FolderCandidates& c);

class SaveFolders {
public:
    // The process's folders, used on the user-interface thread.
    static SaveFolders& Get();

    // Folders never offered: where the program's own data is installed.
    void SetProgramFolders(std::vector<std::string> folders) { m_program = std::move(folders); }
    // The folder last used for `kind` (from the profile; empty for none).
    void SetLastUsed(SaveKind kind, std::string folder);
    const std::string& LastUsed(SaveKind kind) const;

    // The folder a save dialog for `kind` opens in; empty for Other (the
    // dialog's own choice, the current folder).
    std::string InitialFolder(SaveKind kind) const;
    // The file chosen in a dialog for `kind`: its folder is the next one's.
    void Remember(SaveKind kind, const std::string& path);

private:
    bool Usable(const std::string& folder) const;

    std::vector<std::string> m_program;
    std::string m_movies;
    std::string m_stills;
};

} // namespace platform
