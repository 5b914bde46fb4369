// The temporary movie's file.
#include "avi/TempMovie.h"

#include <cerrno>
#include <cstdlib>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace vistrel {
namespace {

constexpr char kPrefix[] = ".tempavi";
constexpr char kSuffix[] = ".avi";
constexpr std::size_t kUnique = 6; // mkstemps' XXXXXX

} // namespace

bool IsTempMovieName(const std::string& fileName) {
    const std::string prefix = kPrefix, suffix = kSuffix;
    return fileName.size() == prefix.size() + kUnique + suffix.size() &&
           fileName.compare(0, prefix.size(), prefix) == 0 &&
           fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TempMovie::~TempMovie() {
    KeepForRecovery();
}

bool TempMovie::Create(const std::string& folder) {
    KeepForRecovery();
    std::string pattern = folder + kPrefix + std::string(kUnique, 'X') + kSuffix;
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemps: O_CREAT | O_EXCL, mode 0600.
    const int fd = mkstemps(name.data(), int(sizeof kSuffix - 1));
    if (fd < 0)
        return false;
    // The lock comes at once: recovery leaves an empty leftover alone while
    // it is young, so nothing takes this file in between.
    if (flock(fd, LOCK_EX) != 0) {
        const int error = errno;
        unlink(name.data());
        close(fd);
        errno = error;
        return false;
    }
    m_fd = fd;
    m_path = name.data();
    return true;
}

void TempMovie::Delete() {
    if (!m_path.empty())
        unlink(m_path.c_str());
    KeepForRecovery();
}

void TempMovie::KeepForRecovery() {
    if (m_fd >= 0)
        close(m_fd); // releases the lock
    m_fd = -1;
    m_path.clear();
}

} // namespace vistrel
