// An open POSIX file descriptor, closed when its owner goes.
#include "platform/kernel/FileDescriptor.h"

#include <unistd.h>
#include <utility>

namespace platform {

FileDescriptor::~FileDescriptor() {
    Reset();
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other)
        Reset(std::exchange(other.m_fd, -1));
    return *this;
}

void FileDescriptor::Reset(int fd) {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

} // namespace platform
