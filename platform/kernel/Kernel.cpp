// Kernel services on POSIX.
#include "platform/kernel/Kernel.h"

#include "platform/Fault.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Carries Win32-style calls over to POSIX: clock, sleep, folders, files and heap blocks. A file
// handle is a descriptor shifted by one, with no table behind it. Creating, writing, flushing and
// moving leave the errno of a failure in this per-thread slot, which a success does not clear, so
// it tells something only after a failure or a reset. Those calls and the allocators also ask
// platform::fault by name, so that a failure can be injected.
thread_local int t_lastFileErrno = 0;

// The result tells the two outcomes apart: "/tmp/" into 6 bytes is copied and gives 5, into 5
// bytes it leaves the buffer untouched and gives 6. A caller has its text only when the result is
// below the buffer's length.
DWORD CopyOut(const std::string& text, DWORD bufferLength, char* buffer) {
    if (text.size() + 1 > bufferLength)
        return DWORD(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return DWORD(text.size());
}

int Descriptor(HANDLE file) {
    return int(reinterpret_cast<std::intptr_t>(file)) - 1;
}

// The shift by one keeps descriptor 0 from becoming a null handle. Back through Descriptor, null
// gives -1 and INVALID_HANDLE_VALUE gives -2, both negative.
HANDLE FromDescriptor(int fd) {
    return reinterpret_cast<HANDLE>(std::intptr_t(fd) + 1);
}

HANDLE Fail(int error) {
    t_lastFileErrno = error;
    return INVALID_HANDLE_VALUE;
}

} // namespace

DWORD GetTickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const std::uint64_t ms =
        std::uint64_t(ts.tv_sec) * 1000u + std::uint64_t(ts.tv_nsec) / 1000000u;
    // The cast keeps the low 32 bits, so the count starts again from 0 after about 49.7 days.
    return DWORD(ms);
}

void Sleep(DWORD milliseconds) {
    timespec ts{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    // nanosleep puts the time still left into ts, so a sleep broken by a signal goes on for the
    // rest instead of starting over.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

DWORD GetTempPath(DWORD bufferLength, char* buffer) {
    const char* dir = std::getenv("TMPDIR");
    std::string path = (dir && *dir) ? dir : "/tmp";
    if (path.back() != '/')
        path += '/';
    return CopyOut(path, bufferLength, buffer);
}

DWORD GetCurrentDirectory(DWORD bufferLength, char* buffer) {
    // With a null buffer getcwd allocates one of the size needed, which is freed here once copied.
    char* cwd = getcwd(nullptr, 0);
    if (!cwd)
        return 0;
    const std::string path = cwd;
    std::free(cwd);
    return CopyOut(path, bufferLength, buffer);
}

BOOL DeleteFile(LPCTSTR path) {
    return unlink(path) == 0 ? TRUE : FALSE;
}

HANDLE CreateFile(LPCTSTR path, DWORD access, DWORD, void*, DWORD creationDisposition, DWORD,
                  HANDLE) {
    if (platform::fault::Hit("CreateFile"))
        return Fail(EIO);
    int flags = O_CLOEXEC;
    // Without GENERIC_WRITE the flags stay at O_RDONLY, which is 0.
    if ((access & GENERIC_READ) && (access & GENERIC_WRITE))
        flags |= O_RDWR;
    else if (access & GENERIC_WRITE)
        flags |= O_WRONLY;
    switch (creationDisposition) {
    case CREATE_NEW:
        // O_EXCL makes an existing name fail with EEXIST, the one error CreateFileBeside retries
        // on.
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        break;
    default:
        return Fail(EINVAL);
    }
    const int fd = open(path, flags, 0666);
    if (fd < 0)
        return Fail(errno);
    return FromDescriptor(fd);
}

BOOL WriteFile(HANDLE file, const void* data, DWORD length, DWORD* written, void*) {
    if (written)
        *written = 0;
    if (platform::fault::Hit("WriteFile")) {
        t_lastFileErrno = ENOSPC;
        return FALSE;
    }
    const auto* p = static_cast<const char*>(data);
    DWORD done = 0;
    // write may take only part of the data, so the rest is offered again. `written` follows each
    // pass and, after a failure, still tells how many bytes went out.
    while (done < length) {
        const ssize_t n = write(Descriptor(file), p + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing counts as a full disk; trying again could loop forever.
        if (n <= 0) {
            t_lastFileErrno = n < 0 ? errno : ENOSPC;
            return FALSE;
        }
        done += DWORD(n);
        if (written)
            *written = done;
    }
    return TRUE;
}

BOOL CloseHandle(HANDLE file) {
    const int fd = Descriptor(file);
    if (fd < 0)
        return FALSE;
    // The descriptor is released even when the fault is armed, so an
    // injected failure does not leak it.
    const int rc = close(fd);
    if (platform::fault::Hit("CloseHandle") || rc != 0) {
        t_lastFileErrno = rc != 0 ? errno : EIO;
        return FALSE;
    }
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
    if (platform::fault::Hit("FlushFileBuffers")) {
        t_lastFileErrno = EIO;
        return FALSE;
    }
    if (::fdatasync(Descriptor(file)) != 0) {
        t_lastFileErrno = errno;
        return FALSE;
    }
    return TRUE;
}

HANDLE CreateFileBeside(LPCTSTR target, platform::PartFile& part) {
    // Only a name already taken is worth another try, up to 100 of them; any other error would
    // most likely meet the next name too.
    for (int attempt = 0; attempt < 100; ++attempt) {
        HANDLE file = CreateFile(part.Next().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            // A picture kept private stays private when it is replaced.
            struct stat old {};
            if (::stat(target, &old) == 0 && S_ISREG(old.st_mode))
                ::fchmod(Descriptor(file), old.st_mode & 07777);
            return file;
        }
        if (t_lastFileErrno != EEXIST)
            break;
    }
    return INVALID_HANDLE_VALUE;
}

BOOL MoveFileEx(LPCTSTR from, LPCTSTR to, DWORD flags) {
    if (platform::fault::Hit("MoveFileEx")) {
        t_lastFileErrno = EIO;
        return FALSE;
    }
    // RENAME_NOREPLACE has the kernel check and rename in one step, so a file that appears at `to`
    // meanwhile is not overwritten; the call fails with EEXIST.
    const int rc = (flags & MOVEFILE_REPLACE_EXISTING)
                       ? ::rename(from, to)
                       : ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
    if (rc != 0) {
        t_lastFileErrno = errno;
        return FALSE;
    }
    return TRUE;
}

int LastFileErrno() {
    return t_lastFileErrno;
}

void SetLastFileErrno(int error) {
    t_lastFileErrno = error;
}

std::string SystemErrorText(int error) {
    return std::strerror(error);
}

namespace {

void* Allocate(const char* call, UINT flags, std::size_t bytes) {
    if (platform::fault::Hit(call))
        return nullptr;
    // A zero-byte request still yields a distinct block, as the platform's does.
    const std::size_t n = bytes ? bytes : 1;
    // LMEM_ZEROINIT and GMEM_ZEROINIT have the same value, so one test serves both families.
    return (flags & LMEM_ZEROINIT) ? std::calloc(1, n) : std::malloc(n);
}

} // namespace

HLOCAL LocalAlloc(UINT flags, std::size_t bytes) {
    return Allocate("LocalAlloc", flags, bytes);
}

HLOCAL LocalFree(HLOCAL block) {
    std::free(block);
    return nullptr;
}

HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes) {
    return Allocate("GlobalAlloc", flags, bytes);
}

HGLOBAL GlobalFree(HGLOBAL block) {
    std::free(block);
    return nullptr;
}
