// The embedded pictures as files on disk, for readers nobody here wrote.
#pragma once

#include "tests/support/Pictures.h"

#include <fstream>
#include <span>
#include <string>

namespace testsupport {

// Writes `bytes` as `name` into `dir` and returns the file's path.
inline std::string WriteCopy(const TempDir& dir, const std::string& name,
                             std::span<const unsigned char> bytes) {
    const std::string path = dir.File(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

} // namespace testsupport
