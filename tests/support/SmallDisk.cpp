// A disk of its own for a test.
#include "tests/support/SmallDisk.h"

#include <cstdio>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

// Mounts a tmpfs with a byte limit on a folder, and detaches it before removing the folder, which
// cannot go while it is a mount point.
SmallDisk::SmallDisk(const std::string& folder, std::size_t bytes, bool readOnly)
    : m_folder(folder) {
    ::mkdir(folder.c_str(), 0755);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=1777";
    m_mounted =
        ::mount("tmpfs", folder.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
    if (m_mounted)
        ::umount2(m_folder.c_str(), MNT_DETACH);
    ::rmdir(m_folder.c_str());
}

void SmallDisk::Fill() {
    std::FILE* f = std::fopen(File("filler").c_str(), "wb");
    if (!f)
        return;
    const std::vector<char> block(1 << 16, 'x');
    // The write itself does the work; a short count means that no whole block fits any more.
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
    }
    std::fclose(f);
}

} // namespace testsupport
