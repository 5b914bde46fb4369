// The name a save writes a movie or a still under beside its target, before renaming
// it there: "<target>.part<pid>-<n>". While the save runs, a note in the
// temporary-files folder (a symbolic link ".vistrelpart<pid>-<n>" to it)
// says where it is, so that what a save cut off by a kill leaves behind is
// found and removed once its process is gone, wherever it was saving to.
#pragma once

#include <string>
#include <vector>

namespace platform {

class PartFile {
public:
    explicit PartFile(std::string target) : m_target(std::move(target)) {}
    ~PartFile(); // the note goes; the part itself is renamed or removed by its owner
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // A name no other save of this process has had, noted (the one before
    // is forgotten). The note is made before the part, so no part is
    // unnoted; a note that cannot be made leaves the part unnoted.
    const std::string& Next();
    const std::string& Name() const { return m_name; }

private:
    void Forget();

    std::string m_target;
    std::string m_name;
    std::string m_note;
};

// Removes the parts left by the caller's saves whose process is gone, and
// their notes: only regular files of the caller's own. Returns their paths.
std::vector<std::string> RemoveAbandonedParts();

} // namespace platform
