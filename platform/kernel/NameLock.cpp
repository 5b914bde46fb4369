// A lock that a name stands for.
#include "platform/kernel/NameLock.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

NameLock::~NameLock() {
    if (m_fd >= 0)
        close(m_fd);
}

bool NameLock::Acquire(const std::string& name) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return true; // no sockets: nothing to check against, so nothing refused
    // Hashed, so any name fits; the user id keeps users' names apart.
    char text[64];
    std::snprintf(text, sizeof text, "vistrel/%u/%016zx", unsigned(getuid()),
                  std::hash<std::string>{}(name));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(text);
    std::memcpy(address.sun_path + 1, text, length); // a leading NUL: the abstract namespace
    const auto size = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0) {
        const bool held = errno == EADDRINUSE;
        close(fd);
        return !held;
    }
    if (m_fd >= 0)
        close(m_fd);
    m_fd = fd;
    return true;
}

} // namespace platform
