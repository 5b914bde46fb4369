// The temporary movie's file.
#include "avi/TempMovie.h"

#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace vistrel {

std::string CreateTempMovie(const std::string& folder) {
    std::string pattern = folder + ".tempaviXXXXXX.avi";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemps: O_CREAT | O_EXCL, mode 0600.
    const int fd = mkstemps(name.data(), 4);
    if (fd < 0)
        return {};
    close(fd);
    return name.data();
}

} // namespace vistrel
