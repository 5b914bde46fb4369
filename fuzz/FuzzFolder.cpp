// What the fuzz targets share.
#include "fuzz/FuzzFolder.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace fuzz {
namespace {

// The constructor makes the folder and the destructor removes it, so it lives exactly as long as
// the static object in Folder(). Copying is barred because a copy's destructor would delete the
// folder while the other still uses it.
class OwnFolder {
public:
    OwnFolder() {
        const char* tmp = std::getenv("TMPDIR");
        // A TMPDIR that is set but empty counts as unset; otherwise the folder would be made
        // directly under "/".
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vistrel-fuzz-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with its own
        // closing NUL.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!::mkdtemp(name.data()))
            Fail("no folder of its own could be made from " + pattern);
        m_path = std::string(name.data()) + "/";
    }
    ~OwnFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    OwnFolder(const OwnFolder&) = delete;
    OwnFolder& operator=(const OwnFolder&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        // One write may take fewer bytes than asked, so the loop goes on from `done`; an error or
        // a write of nothing ends it as a failure.
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

} // namespace

const std::string& Folder() {
    // TMPDIR is read only when this is first run, so a target may point TMPDIR into the folder
    // afterwards without moving it.
    static const OwnFolder folder;
    return folder.Path();
}

std::string EmptySubfolder(const std::string& name) {
    const std::string path = Folder() + name;
    std::error_code error;
    std::filesystem::remove_all(path, error);
    // create_directory also returns false when the path already exists, so a folder that could not
    // be removed above ends here too.
    if (!std::filesystem::create_directory(path, error))
        Fail("the folder " + path + " could not be made: " + error.message());
    return path + "/";
}

platform::FileDescriptor MemoryFile(const std::uint8_t* data, std::size_t size) {
    platform::FileDescriptor fd(::memfd_create("fuzz-input", MFD_CLOEXEC));
    if (!fd.Valid() || !WriteAll(fd.Get(), data, size))
        Fail("the input could not be put into a file in memory");
    return fd;
}

std::string PathOf(const platform::FileDescriptor& fd) {
    return "/proc/self/fd/" + std::to_string(fd.Get());
}

bool WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    const platform::FileDescriptor fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    // After a false result the file may exist empty or hold only the first part of the bytes.
    return fd.Valid() && WriteAll(fd.Get(), data, size);
}

void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz: %s\n", what.c_str());
    std::abort();
}

} // namespace fuzz
