// Pictures as plain 0xRRGGBB pixels, top row first, from our bitmaps and from
// files read by ImageMagick, so that tests compare what a person would see.
#pragma once

#include "platform/gdi/Gdi.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;

    std::uint32_t At(int x, int y) const {
        return rgb[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
};

// Through GetDIBits at 32 bits, top-down.
Picture FromBitmap(HBITMAP bitmap);
// Through ImageMagick's convert; nothing when it cannot read the file.
std::optional<Picture> ReadWithImageMagick(const std::string& path);

// The whole content of a file.
std::vector<unsigned char> ReadFile(const std::string& path);

struct CommandResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};
// Runs a shell command and collects its output.
CommandResult RunCommand(const std::string& command);

// A fresh empty folder under the temporary-files folder, removed with its
// content when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

} // namespace testsupport
