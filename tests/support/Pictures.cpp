// Pictures, files and commands for tests.
#include "tests/support/Pictures.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// Turns a bitmap handle, or a file decoded by ImageMagick's command-line tools, into the same
// Picture layout, so that the two can be compared pixel by pixel. ReadWithImageMagick calls
// RunCommand twice, first for the size and then for the raw bytes, and refuses a byte count that
// does not fit the size. A failed read shows in the returned value: an empty Picture, nullopt or a
// non-zero exit code.
Picture FromBitmap(HBITMAP bitmap) {
    Picture p;
    BITMAP bm{};
    if (!GetObject(bitmap, sizeof bm, &bm))
        return p;
    HDC dc = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = bm.bmWidth;
    // A negative height asks for the top row first.
    info.bmiHeader.biHeight = -bm.bmHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    p.width = bm.bmWidth;
    p.height = bm.bmHeight;
    p.rgb.assign(std::size_t(bm.bmWidth) * std::size_t(bm.bmHeight), 0);
    GetDIBits(dc, bitmap, 0, UINT(bm.bmHeight), p.rgb.data(), &info, DIB_RGB_COLORS);
    DeleteDC(dc);
    // The fourth byte of a 32-bit pixel holds no colour, so it must not take part in comparisons.
    for (auto& v : p.rgb)
        v &= 0xFFFFFFu;
    return p;
}

CommandResult RunCommand(const std::string& command) {
    CommandResult r;
    char errName[] = "/tmp/vistrel-test-err-XXXXXX";
    const int errFd = mkstemp(errName);
    close(errFd);
    // The redirection binds to the last command only if the text holds several.
    FILE* pipe = popen((command + " 2>" + errName).c_str(), "r");
    if (!pipe)
        return r;
    std::array<char, 65536> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        r.out.append(buffer.data(), n);
    const int status = pclose(pipe);
    // A shell ended by a signal has no exit status and gives -1.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(errName);
    r.err.assign(std::istreambuf_iterator<char>(err), {});
    std::remove(errName);
    return r;
}

std::optional<Picture> ReadWithImageMagick(const std::string& path) {
    const CommandResult size = RunCommand("/usr/bin/identify -format '%w %h' '" + path + "'");
    Picture p;
    if (size.exitCode != 0 || std::sscanf(size.out.c_str(), "%d %d", &p.width, &p.height) != 2)
        return std::nullopt;
    const CommandResult raw = RunCommand("/usr/bin/convert '" + path + "' -depth 8 rgb:-");
    if (raw.exitCode != 0 || raw.out.size() != std::size_t(p.width) * std::size_t(p.height) * 3)
        return std::nullopt;
    p.rgb.resize(std::size_t(p.width) * std::size_t(p.height));
    for (std::size_t i = 0; i < p.rgb.size(); ++i) {
        // Unsigned, because a signed char such as 0xC0 would spread its sign into the other
        // channels.
        const auto* c = reinterpret_cast<const unsigned char*>(raw.out.data()) + 3 * i;
        p.rgb[i] = std::uint32_t(c[0]) << 16 | std::uint32_t(c[1]) << 8 | c[2];
    }
    return p;
}

std::vector<unsigned char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

TempDir::TempDir() {
    char name[] = "/tmp/vistrel-test-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable array.
    m_path = mkdtemp(name);
}

TempDir::~TempDir() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

} // namespace testsupport
