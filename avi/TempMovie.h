// The temporary movie's file: created exclusively, readable by its owner
// only, under a name no other process or recording can take over, and
// locked for as long as its recording runs, so that recovery leaves a live
// recording alone and finds one that a crash cut off.
#pragma once

#include <string>

namespace vistrel {

// The name every temporary movie has in the temporary-files folder:
// ".tempavi" and six characters, then ".avi".
bool IsTempMovieName(const std::string& fileName);

class TempMovie {
public:
    TempMovie() = default;
    ~TempMovie(); // releases the lock, keeps the file
    TempMovie(const TempMovie&) = delete;
    TempMovie& operator=(const TempMovie&) = delete;

    // Creates "<folder>.tempavi<unique>.avi" and locks it; false when the
    // file cannot be created (errno says why).
    bool Create(const std::string& folder);
    const std::string& Path() const { return m_path; }
    // Removes the file and releases the lock.
    void Delete();
    // Leaves the file for recovery and releases the lock.
    void KeepForRecovery();

private:
    std::string m_path;
    int m_fd = -1;
};

} // namespace vistrel
