// A lock that a name stands for, shared by every process of the user on
// this machine: a socket bound to an abstract name, which the kernel frees
// when its holder ends however it ends, so a crash leaves nothing behind.
#pragma once

#include <string>

namespace platform {

class NameLock {
public:
    NameLock() = default;
    ~NameLock();
    NameLock(const NameLock&) = delete;
    NameLock& operator=(const NameLock&) = delete;

    // Takes the lock for `name`; false when a live process holds it.
    bool Acquire(const std::string& name);

private:
    int m_fd = -1;
};

} // namespace platform
