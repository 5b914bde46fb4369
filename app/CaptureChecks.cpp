// What the command line checks before it records or takes a still.
#include "app/CaptureChecks.h"

#include "platform/kernel/Kernel.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The compressors take frames of up to this many pixels a side.
constexpr LONG kLargestSide = 16384;

// A bare name such as "shot.png" gives ".", "/shot.png" gives "/" and "/home/me/shot.png" gives
// "/home/me". The root is a case of its own because cutting at slash 0 would leave an empty name,
// which stat cannot find.
std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string AreaText(const RECT& a) {
    return std::to_string(a.left) + "," + std::to_string(a.top) + "," + std::to_string(a.right) +
           "," + std::to_string(a.bottom);
}

} // namespace

// The path must not be empty, because its last character is read; the command line refuses empty
// file names before this. Nothing is created here: the answer comes only from looking at the file
// and its folder.
std::optional<std::string> CheckOutputFile(const std::string& path) {
    struct stat st {};
    // A failing stat is no refusal here, since the file need not exist yet. The trailing slash is
    // tested apart from it, so "shots/" is refused as a folder even when nothing of that name
    // exists.
    if ((stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) || path.back() == '/')
        return path + " is a folder; name a file to write";
    const std::string folder = FolderOf(path);
    if (stat(folder.c_str(), &st) != 0) {
        // errno is copied first because building the message allocates and calls other functions,
        // which may change it.
        const int error = errno;
        return "cannot write " + path + ": the folder " + folder + " " +
               (error == ENOENT ? std::string("does not exist") : std::strerror(error));
    }
    if (!S_ISDIR(st.st_mode))
        return "cannot write " + path + ": " + folder + " is not a folder";
    // The file is written beside its place and renamed into it, so the
    // folder must take new files.
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        const int error = errno;
        return "cannot write " + path + ": the folder " + folder + " does not take new files (" +
               std::strerror(error) + ")";
    }
    return std::nullopt;
}

// A pipe or a redirected file is not a terminal, so both pass; whether the reader at the other end
// accepts the data shows only when writing.
std::optional<std::string> CheckStandardOutput() {
    if (isatty(STDOUT_FILENO))
        return std::string("standard output is a terminal; send the picture into a program or "
                           "a file (vistrel --screenshot - | display, or > shot.png)");
    return std::nullopt;
}

// The order of the tests matters: the later ones rely on edges that are the right way round and on
// an area that touches the screen. Stills need only those first two tests.
std::optional<std::string> CheckArea(const RECT& a, int screenWidth, int screenHeight,
                                     bool recording) {
    const std::string screen = std::to_string(screenWidth) + " x " + std::to_string(screenHeight);
    if (a.right < a.left || a.bottom < a.top)
        return "the area " + AreaText(a) +
               " is the wrong way round: --area takes left,top,right,bottom, with right greater "
               "than left and bottom greater than top (right and bottom are exclusive)";
    // With right and bottom exclusive, an area ending at 0 or starting at the screen's width has
    // no pixel on it: on a screen 1920 wide, left 1920 is already outside, while left 1919 still
    // shows one column.
    if (a.right <= 0 || a.bottom <= 0 || a.left >= screenWidth || a.top >= screenHeight ||
        a.right == a.left || a.bottom == a.top)
        return "the area " + AreaText(a) + " shows nothing of the screen, which is " + screen +
               " pixels (right and bottom are exclusive)";
    // A still may hang over the screen's edge by any amount and have any size, as long as some of
    // it shows.
    if (!recording)
        return std::nullopt;
    // In 64 bits: the edges may lie as far apart as 32-bit numbers go.
    const long long fullWidth = (long long)a.right - a.left;
    const long long fullHeight = (long long)a.bottom - a.top;
    // Integer division drops the remainder: 1003 x 750 becomes 1000 x 748, and a side of 3 becomes
    // 0, which the next test refuses. The refusal quotes the full size, so that the user
    // recognises the numbers given.
    const long long width = fullWidth / 4 * 4, height = fullHeight / 4 * 4;
    if (width < 4 || height < 4)
        return "the area " + AreaText(a) + " is " + std::to_string(fullWidth) + " x " +
               std::to_string(fullHeight) +
               " pixels; a recording needs at least 4 x 4 (its size is rounded down to "
               "multiples of 4)";
    // The rounded size is what counts, so a side of 16387 passes as 16384 and one of 16388 does
    // not. This limit also keeps the products below small enough for 64 bits.
    if (width > kLargestSide || height > kLargestSide)
        return "the area " + AreaText(a) + " is " + std::to_string(width) + " x " +
               std::to_string(height) + " pixels; the largest that can be recorded is " +
               std::to_string(kLargestSide) + " x " + std::to_string(kLargestSide) +
               " (the screen is " + screen + ")";
    // A slip of a digit must not record gigabytes of black beyond the screen's edge.
    const long long visibleWidth =
        std::min<long long>(a.left + width, screenWidth) - std::max<long long>(a.left, 0);
    // Rounding takes pixels off the right and bottom, so the part that showed may be gone and
    // these lengths may be as low as -2. Two negative lengths multiply to 4 at most, and twice
    // that is still below the smallest area of 16, so such an area is refused too.
    const long long visibleHeight =
        std::min<long long>(a.top + height, screenHeight) - std::max<long long>(a.top, 0);
    // Doubling the visible part avoids a division, and exactly half passes: with the full height
    // visible, left 960 and width 1920 on a screen 1920 wide show 960 columns, and 2 * 960 is not
    // below 1920.
    if (2 * visibleWidth * visibleHeight < width * height)
        return "the area " + AreaText(a) + " is " + std::to_string(width) + " x " +
               std::to_string(height) +
               " pixels, and less than half of it lies on the screen, "
               "which is " +
               screen + " pixels (right and bottom are exclusive)";
    return std::nullopt;
}

std::optional<std::string> CheckTemporaryFolder() {
    char buffer[PATH_MAX];
    const DWORD length = GetTempPath(sizeof buffer, buffer);
    // A length of 0 means failure, and one that reaches the buffer's size means that the name did
    // not fit, so the buffer must not be read in either case.
    if (length == 0 || length >= sizeof buffer)
        return "cannot record: the temporary-files folder (TMPDIR) is not a usable name";
    std::string folder(buffer, length);
    // The root folder is just "/", and taking its slash away would leave an empty name.
    if (folder.size() > 1)
        folder.pop_back(); // its trailing '/'
    // The variable is read again only to word the message; the folder tested is the one
    // GetTempPath gave. An empty TMPDIR is worded as one that is not set.
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string named = tmpdir && *tmpdir
                                  ? "TMPDIR is " + folder + ", which"
                                  : "the temporary-files folder " + folder + " (TMPDIR is not set)";
    const std::string advice =
        "; a recording is kept there while it runs (set TMPDIR to a folder you can write)";
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) {
        const int error = errno;
        return "cannot record: " + named + " " +
               (error == ENOENT ? std::string("does not exist") : std::strerror(error)) + advice;
    }
    if (!S_ISDIR(st.st_mode))
        return "cannot record: " + named + " is not a folder" + advice;
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        const int error = errno;
        return "cannot record: " + named + " does not take new files (" + std::strerror(error) +
               ")" + advice;
    }
    return std::nullopt;
}
