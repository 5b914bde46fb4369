// Known content on a test's X server.
#include "tests/support/TestScreen.h"

#include <X11/Xutil.h>
#include <bit>
#include <unordered_map>

namespace testsupport {
namespace {

// Puts windows and a pointer shape of known colours on an X display and reads the screen back as
// 0xRRGGBB. Fill records its windows in m_windows, where Refill recolours the newest and Clear
// destroys them all; m_cursor holds the current shape until SetPointer or the destructor frees it.
// Changes end with XSync, so the server has handled them before another connection looks at the
// screen. Calls that talk to the server need Ok() to be true.
XColor ToXColor(std::uint32_t rgb) {
    XColor c{};
    // Times 257 repeats the byte in both halves, so 0xC0 becomes 0xC0C0 and 0xFF becomes 0xFFFF;
    // Snapshot gets the byte back with >> 8.
    c.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 257);
    c.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 257);
    c.blue = static_cast<unsigned short>((rgb & 0xFF) * 257);
    c.flags = DoRed | DoGreen | DoBlue;
    return c;
}

unsigned long Scale(unsigned value, unsigned long mask) {
    // For masks of one to eight bits. With 0xF800 there are 5 bits at shift 11, so 0xC0 becomes 24
    // and then 0xC000.
    const int bits = std::popcount(mask);
    const int shift = std::countr_zero(mask);
    return ((static_cast<unsigned long>(value) >> (8 - bits)) << shift) & mask;
}

} // namespace

TestScreen::TestScreen(const std::string& display) : m_dpy(XOpenDisplay(display.c_str())) {}

TestScreen::~TestScreen() {
    if (!m_dpy)
        return;
    // Windows and cursor are released first because both calls need the open connection.
    Clear();
    if (m_cursor)
        XFreeCursor(m_dpy, m_cursor);
    XCloseDisplay(m_dpy);
}

int TestScreen::Width() const {
    return DisplayWidth(m_dpy, DefaultScreen(m_dpy));
}

int TestScreen::Height() const {
    return DisplayHeight(m_dpy, DefaultScreen(m_dpy));
}

unsigned long TestScreen::PixelFor(std::uint32_t rgb) {
    Visual* v = DefaultVisual(m_dpy, DefaultScreen(m_dpy));
    // A TrueColor pixel can be worked out from the masks; for other visuals the server has to
    // allocate a colour and name its pixel.
    if (v->c_class == TrueColor) {
        return Scale((rgb >> 16) & 0xFF, v->red_mask) | Scale((rgb >> 8) & 0xFF, v->green_mask) |
               Scale(rgb & 0xFF, v->blue_mask);
    }
    XColor c = ToXColor(rgb);
    XAllocColor(m_dpy, DefaultColormap(m_dpy, DefaultScreen(m_dpy)), &c);
    return c.pixel;
}

void TestScreen::Fill(int x, int y, int width, int height, std::uint32_t rgb) {
    XSetWindowAttributes a{};
    // Keeps a window manager from moving, decorating or restacking the window, so it covers
    // exactly the given rectangle.
    a.override_redirect = True;
    a.background_pixel = PixelFor(rgb);
    Window w = XCreateWindow(m_dpy, DefaultRootWindow(m_dpy), x, y, unsigned(width),
                             unsigned(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(m_dpy, w);
    XSync(m_dpy, False);
    m_windows.push_back(w);
}

void TestScreen::Refill(std::uint32_t rgb) {
    if (m_windows.empty())
        return;
    // A new background alone leaves the screen as it was; XClearWindow paints it.
    XSetWindowBackground(m_dpy, m_windows.back(), PixelFor(rgb));
    XClearWindow(m_dpy, m_windows.back());
    XSync(m_dpy, False);
}

void TestScreen::Clear() {
    for (Window w : m_windows)
        XDestroyWindow(m_dpy, w);
    m_windows.clear();
    XSync(m_dpy, False);
}

void TestScreen::SetPointer(int size, int hotX, int hotY, std::uint32_t rgb, std::uint32_t hotRgb) {
    Window root = DefaultRootWindow(m_dpy);
    // Rows are padded to whole bytes. With size 16 and hot spot (10, 3) a row takes 2 bytes, and
    // the hot spot is bit 2 of byte 7.
    const int bytesPerRow = (size + 7) / 8;
    std::vector<char> source(std::size_t(bytesPerRow * size), 0);
    std::vector<char> mask(std::size_t(bytesPerRow * size), char(0xFF));
    // Bitmap data is LSB first: the hot spot alone takes the foreground colour.
    source[std::size_t(hotY * bytesPerRow + hotX / 8)] = char(1 << (hotX % 8));
    Pixmap src = XCreateBitmapFromData(m_dpy, root, source.data(), unsigned(size), unsigned(size));
    Pixmap msk = XCreateBitmapFromData(m_dpy, root, mask.data(), unsigned(size), unsigned(size));
    XColor fg = ToXColor(hotRgb), bg = ToXColor(rgb);
    // The server keeps a freed cursor for as long as a window still uses it, so the old shape may
    // go before the new one is set.
    if (m_cursor)
        XFreeCursor(m_dpy, m_cursor);
    m_cursor = XCreatePixmapCursor(m_dpy, src, msk, &fg, &bg, unsigned(hotX), unsigned(hotY));
    XFreePixmap(m_dpy, src);
    XFreePixmap(m_dpy, msk);
    // Windows without a cursor of their own, such as those made by Fill, show the root's.
    XDefineCursor(m_dpy, root, m_cursor);
    XSync(m_dpy, False);
}

void TestScreen::MovePointer(int x, int y) {
    // With no source window the move is unconditional, and the root as target makes x and y screen
    // coordinates.
    XWarpPointer(m_dpy, None, DefaultRootWindow(m_dpy), 0, 0, 0, 0, x, y);
    XSync(m_dpy, False);
}

std::vector<RECT> TestScreen::WindowsNamed(const std::string& title) {
    std::vector<RECT> found;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    // Lists direct children of the root only; a window placed inside another one is not found.
    XQueryTree(m_dpy, DefaultRootWindow(m_dpy), &root, &parent, &children, &count);
    for (unsigned i = 0; i < count; ++i) {
        char* name = nullptr;
        XWindowAttributes wa{};
        if (XFetchName(m_dpy, children[i], &name) && name && title == name &&
            XGetWindowAttributes(m_dpy, children[i], &wa) && wa.map_state == IsViewable) {
            const int b = wa.border_width;
            // The position is the border's outer corner but the size leaves the border out: 100
            // wide with a border of 1 gives 102.
            found.push_back(RECT{wa.x, wa.y, wa.x + wa.width + 2 * b, wa.y + wa.height + 2 * b});
        }
        if (name)
            XFree(name);
    }
    if (children)
        XFree(children);
    return found;
}

std::uint32_t TestScreen::PixelAt(int x, int y) {
    return Snapshot(x, y, 1, 1).At(0, 0);
}

// The rectangle must lie on the screen, or the server answers with an error instead of an image.
// The pointer shape is not part of what XGetImage returns.
Picture TestScreen::Snapshot(int x, int y, int width, int height) {
    Picture p;
    XImage* image = XGetImage(m_dpy, DefaultRootWindow(m_dpy), x, y, unsigned(width),
                              unsigned(height), AllPlanes, ZPixmap);
    if (!image)
        return p;
    p.width = width;
    p.height = height;
    Colormap map = DefaultColormap(m_dpy, DefaultScreen(m_dpy));
    // One query per distinct pixel value: test content has few colours.
    std::unordered_map<unsigned long, std::uint32_t> colours;
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            const unsigned long pixel = XGetPixel(image, col, row);
            auto it = colours.find(pixel);
            if (it == colours.end()) {
                XColor c{};
                c.pixel = pixel;
                XQueryColor(m_dpy, map, &c);
                const std::uint32_t rgb = std::uint32_t(c.red >> 8) << 16 |
                                          std::uint32_t(c.green >> 8) << 8 | (c.blue >> 8);
                it = colours.emplace(pixel, rgb).first;
            }
            p.rgb.push_back(it->second);
        }
    }
    XDestroyImage(image);
    return p;
}

} // namespace testsupport
