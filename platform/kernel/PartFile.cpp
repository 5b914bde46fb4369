// Parts of saves, and what saves cut off left of them.
#include "platform/kernel/PartFile.h"

#include "platform/kernel/Kernel.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Names the parts of saves and clears away those that dead processes left. Next makes a symbolic
// link in the temporary-files folder that points to the part, and Forget removes it when the save
// moves on or ends. RemoveAbandonedParts later reads such links back, and the pid in a link's name
// tells whether its save can still be running. The id "<pid>-<n>" ends both names, which ties a
// note to its own part.
constexpr char kNotePrefix[] = ".vistrelpart";

std::string TempFolder() {
    char folder[1024];
    const DWORD length = GetTempPath(sizeof folder, folder);
    return length > 0 && length < sizeof folder ? std::string(folder) : std::string();
}

// A relative link target would be resolved from the note's folder, not from where the save ran.
std::string Absolute(const std::string& path) {
    if (!path.empty() && path.front() == '/')
        return path;
    char cwd[1024];
    const DWORD length = GetCurrentDirectory(sizeof cwd, cwd);
    return length > 0 && length < sizeof cwd ? std::string(cwd) + "/" + path : path;
}

// "<pid>-<n>" of a note's name, or nothing.
bool ParseId(const std::string& name, pid_t& pid, std::string& id) {
    const std::size_t prefix = sizeof kNotePrefix - 1;
    if (name.compare(0, prefix, kNotePrefix) != 0)
        return false;
    id = name.substr(prefix);
    const std::size_t dash = id.find('-');
    // "1234-7" passes; "-7", "1234-" and "12-3-4" do not. At most nine digits before the dash keep
    // the pid within an int.
    if (dash == 0 || dash == std::string::npos || dash + 1 == id.size() || dash > 9 ||
        id.find_first_not_of("0123456789-") != std::string::npos ||
        id.find('-', dash + 1) != std::string::npos)
        return false;
    pid = pid_t(std::stol(id.substr(0, dash)));
    return pid > 0;
}

// Signal 0 only probes. EPERM means that the process exists under another user, so only ESRCH
// counts as gone.
bool Gone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// The part a note names, removed when it is a regular file of the caller's
// own; true when the note has served.
bool RemovePart(const std::string& note, const std::string& id, std::vector<std::string>& removed) {
    char target[PATH_MAX];
    // readlink adds no terminator, hence the length below. A target cut short would normally fail
    // the suffix test.
    const ssize_t length = ::readlink(note.c_str(), target, sizeof target - 1);
    if (length <= 0)
        return true;
    const std::string part(target, std::size_t(length));
    const std::string suffix = ".part" + id;
    if (part.size() <= suffix.size() ||
        part.compare(part.size() - suffix.size(), suffix.size(), suffix) != 0)
        return true; // not a part: nothing to remove
    struct stat st {};
    // Other errors, such as a folder that cannot be searched, keep the note for a later run.
    if (::lstat(part.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR; // renamed, or removed
    if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
        if (::unlink(part.c_str()) != 0)
            return false;
        removed.push_back(part);
    }
    return true;
}

} // namespace

PartFile::~PartFile() {
    Forget();
}

const std::string& PartFile::Next() {
    static std::atomic<unsigned> counter{0};
    Forget();
    // The counter is shared by all PartFiles of the process: pid 1234 and count 7 turn "film.avi"
    // into "film.avi.part1234-7".
    const std::string id = std::to_string(::getpid()) + "-" + std::to_string(counter++);
    m_name = m_target + ".part" + id;
    const std::string folder = TempFolder();
    if (!folder.empty()) {
        const std::string note = folder + kNotePrefix + id;
        // m_note is set only when the link was made here, so Forget never unlinks a note that was
        // already there.
        if (::symlink(Absolute(m_name).c_str(), note.c_str()) == 0)
            m_note = note;
    }
    return m_name;
}

void PartFile::Forget() {
    if (!m_note.empty())
        ::unlink(m_note.c_str());
    m_note.clear();
}

std::vector<std::string> RemoveAbandonedParts() {
    std::vector<std::string> removed;
    const std::string folder = TempFolder();
    DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
    if (!dir)
        return removed;
    while (const dirent* entry = ::readdir(dir)) {
        pid_t pid = 0;
        std::string id;
        if (!ParseId(entry->d_name, pid, id))
            continue;
        const std::string note = folder + entry->d_name;
        struct stat st {};
        // Notes of the caller's own saves whose process is gone.
        if (::lstat(note.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || st.st_uid != ::geteuid() ||
            !Gone(pid))
            continue;
        // The note goes after its part; if the part could not be removed, the note stays to find
        // it again.
        if (RemovePart(note, id, removed))
            ::unlink(note.c_str());
    }
    ::closedir(dir);
    return removed;
}

} // namespace platform
