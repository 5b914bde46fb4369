// Plays pictures over the whole screen of an X display at a steady rate,
// for the capture benchmarks' "every pixel changes" activity. The pictures
// (raw 32-bit BGRx frames of the screen's size, one after the other in
// FILE) are put into the server once; each step then only asks the server
// to copy the next one onto a window above everything, so the player costs
// next to nothing and every pixel the recorders see changes at every step.
//
//   screen_player FILE [RATE]   (default 30 pictures a second, until killed)
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Frames {
    const char* data = nullptr;
    std::size_t count = 0;
};

// The file's whole pictures of width x height, mapped.
Frames MapFrames(const char* path, int width, int height) {
    const int fd = open(path, O_RDONLY);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0)
        return {};
    const std::size_t frame = std::size_t(width) * std::size_t(height) * 4;
    void* data = mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (data == MAP_FAILED)
        return {};
    return {static_cast<const char*>(data), std::size_t(st.st_size) / frame};
}

// Each picture in a pixmap of the server's, uploaded once.
std::vector<Pixmap> Upload(Display* display, Window window, const Frames& frames, int width,
                           int height) {
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    GC gc = XCreateGC(display, window, 0, nullptr);
    std::vector<Pixmap> pixmaps;
    const std::size_t frame = std::size_t(width) * std::size_t(height) * 4;
    for (std::size_t i = 0; i < frames.count; ++i) {
        const Pixmap pixmap =
            XCreatePixmap(display, window, unsigned(width), unsigned(height), unsigned(depth));
        XImage* image = XCreateImage(display, visual, unsigned(depth), ZPixmap, 0,
                                     const_cast<char*>(frames.data + i * frame), unsigned(width),
                                     unsigned(height), 32, width * 4);
        XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
        image->data = nullptr; // the mapping is not the image's to free
        XDestroyImage(image);
        pixmaps.push_back(pixmap);
    }
    XSync(display, False);
    XFreeGC(display, gc);
    return pixmaps;
}

void SleepUntil(timespec& at, long stepNs) {
    at.tv_nsec += stepNs;
    while (at.tv_nsec >= 1000000000L) {
        at.tv_nsec -= 1000000000L;
        ++at.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: screen_player FILE [RATE]\n");
        return 2;
    }
    const double rate = argc > 2 ? std::atof(argv[2]) : 30.0;
    Display* display = XOpenDisplay(nullptr);
    if (!display || rate <= 0) {
        std::fprintf(stderr, "screen_player: no display or no rate\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen);
    const int height = DisplayHeight(display, screen);
    const Frames frames = MapFrames(argv[1], width, height);
    if (frames.count < 2) {
        std::fprintf(stderr, "screen_player: %s holds fewer than two %dx%d pictures\n", argv[1],
                     width, height);
        return 1;
    }
    XSetWindowAttributes above{};
    above.override_redirect = True;
    const Window window =
        XCreateWindow(display, RootWindow(display, screen), 0, 0, unsigned(width), unsigned(height),
                      0, CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &above);
    XMapRaised(display, window);
    const std::vector<Pixmap> pixmaps = Upload(display, window, frames, width, height);
    GC gc = XCreateGC(display, window, 0, nullptr);
    timespec at{};
    clock_gettime(CLOCK_MONOTONIC, &at);
    const long stepNs = long(1e9 / rate);
    for (std::size_t n = 0;; ++n) {
        XCopyArea(display, pixmaps[n % pixmaps.size()], window, gc, 0, 0, unsigned(width),
                  unsigned(height), 0, 0);
        XSync(display, False);
        SleepUntil(at, stepNs);
    }
}
