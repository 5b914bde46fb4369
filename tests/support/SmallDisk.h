// A disk of its own for a test: a tmpfs of a given size mounted on a
// folder, so that writes fill it for real (ENOSPC) or, mounted read-only,
// refuse (EROFS). Mounting needs root, which CI is; elsewhere Ready() is
// false and the test says it cannot run here. Unmounted at the end.
#pragma once

#include <string>

namespace testsupport {

class SmallDisk {
public:
    SmallDisk(const std::string& folder, std::size_t bytes, bool readOnly = false);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Ready() const { return m_mounted; }
    const std::string& Path() const { return m_folder; }
    std::string File(const std::string& name) const { return m_folder + "/" + name; }
    // Writes a file that takes all the room left.
    void Fill();

private:
    std::string m_folder;
    bool m_mounted = false;
};

} // namespace testsupport
