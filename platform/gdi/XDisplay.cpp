// The connection to the X display.
#include "platform/gdi/XDisplay.h"

#include "platform/gdi/Gdi.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <algorithm>
#include <atomic>
#include <cstdio>

namespace platform::gdi {
namespace {

// Keeps one shared connection, opened on first use, and reads from it the pixel format, palette,
// outputs and available extensions. Protocol errors are caught by scoped traps that write to a
// single file-wide slot, while loss of the connection sets a flag and calls a handler instead of
// ending the process. Damage events are counted from two sides, by draining the queue and by
// events handed in, into one total.
XDisplay* g_display = nullptr;
int g_trappedError = Success;
std::atomic<bool> g_lost{false};
std::atomic<void (*)()> g_lostHandler{nullptr};

int NoteLostDisplay(Display*) {
    // The exchange lets only the first report through, so the handler runs at most once however
    // many calls fail afterwards.
    if (!g_lost.exchange(true))
        if (void (*handler)() = g_lostHandler.load())
            handler();
    return 0;
}

// Xlib's default here is exit(); returning leaves a connection on which
// every call fails at once.
void Survive(Display*, void*) {}

void HandleLoss(Display* dpy) {
    XSetIOErrorHandler(NoteLostDisplay);
    XSetIOErrorExitHandler(dpy, Survive, nullptr);
}

int TrapHandler(Display*, XErrorEvent* event) {
    // Keeps the first error, since later ones may only follow from it.
    if (g_trappedError == Success)
        g_trappedError = event->error_code;
    return 0;
}

PixelFormat ReadFormat(Display* dpy, int screen, Visual* visual, int* scanlinePad) {
    PixelFormat f;
    f.depth = DefaultDepth(dpy, screen);
    int count = 0;
    if (XPixmapFormatValues* formats = XListPixmapFormats(dpy, &count)) {
        for (int i = 0; i < count; ++i) {
            if (formats[i].depth == f.depth) {
                f.bitsPerPixel = formats[i].bits_per_pixel;
                *scanlinePad = formats[i].scanline_pad;
            }
        }
        XFree(formats);
    }
    // For other visual classes the masks stay zero, which PixelFormat takes to mean a palette.
    if (visual->c_class == TrueColor || visual->c_class == DirectColor) {
        f.redMask = std::uint32_t(visual->red_mask);
        f.greenMask = std::uint32_t(visual->green_mask);
        f.blueMask = std::uint32_t(visual->blue_mask);
    }
    f.msbFirst = ImageByteOrder(dpy) == MSBFirst;
    return f;
}

} // namespace

XErrorTrap::XErrorTrap(Display* dpy, bool settle) : m_dpy(dpy), m_settle(settle) {
    // Errors arrive asynchronously. The round trip delivers those of earlier requests to the
    // previous handler, so that they are not blamed on the trapped ones.
    if (m_settle)
        XSync(m_dpy, False);
    g_trappedError = Success;
    m_previous = XSetErrorHandler(TrapHandler);
}

XErrorTrap::~XErrorTrap() {
    // Must come before the handler is put back, or late errors of the trapped requests would reach
    // the previous one.
    if (m_settle)
        XSync(m_dpy, False);
    XSetErrorHandler(m_previous);
}

int XErrorTrap::Sync() {
    XSync(m_dpy, False);
    return g_trappedError;
}

XDisplay* XDisplay::Get() {
    if (!g_display) {
        Display* dpy = XOpenDisplay(nullptr);
        if (!dpy)
            return nullptr;
        g_display = new XDisplay(dpy);
    }
    return g_display;
}

// Never opens a connection, unlike Get: null until Get has succeeded, and again after Close.
XDisplay* XDisplay::Current() {
    return g_display;
}

// A later Get opens a new connection, but the flag behind DisplayLost stays set.
void XDisplay::Close() {
    delete g_display;
    g_display = nullptr;
}

XDisplay::XDisplay(Display* dpy)
    : m_dpy(dpy), m_screen(DefaultScreen(dpy)), m_root(RootWindow(dpy, m_screen)),
      m_visual(DefaultVisual(dpy, m_screen)),
      m_format(ReadFormat(dpy, m_screen, m_visual, &m_scanlinePad)) {
    HandleLoss(dpy);
    if (XShmQueryExtension(dpy))
        m_shm = std::make_unique<ShmPool>(dpy);
    int eventBase = 0, errorBase = 0;
    m_hasXFixes = XFixesQueryExtension(dpy, &eventBase, &errorBase);
    int major = 0, minor = 0;
    // The order matters: XFixes must be there and have its version negotiated first, and the
    // Damage query then overwrites eventBase, from which the report's event number is taken below.
    m_hasDamage = m_hasXFixes && XFixesQueryVersion(dpy, &major, &minor) && major >= 2 &&
                  XDamageQueryExtension(dpy, &eventBase, &errorBase) &&
                  XDamageQueryVersion(dpy, &major, &minor) &&
                  (major > 1 || (major == 1 && minor >= 1));
    if (m_hasDamage)
        m_damageReport = eventBase + XDamageNotify;
}

// Returns a running total that is not reset here, so a caller learns of new damage by comparing it
// with an earlier value. Events of other types stay in the queue.
unsigned long XDisplay::DamageReports() {
    XEvent event;
    // Reads what the server has sent without waiting for more.
    while (m_damageReport && XCheckTypedEvent(m_dpy, m_damageReport, &event))
        ++m_damageReports;
    return m_damageReports;
}

// Counts a report that an event loop has already taken off the queue, where DamageReports would no
// longer find it.
void XDisplay::Note(const XEvent& event) {
    if (m_damageReport && event.type == m_damageReport)
        ++m_damageReports;
}

XDisplay::~XDisplay() {
    // The pool uses this connection, so it has to go before the connection closes.
    m_shm.reset();
    XCloseDisplay(m_dpy);
}

int XDisplay::Width() const {
    return DisplayWidth(m_dpy, m_screen);
}

int XDisplay::Height() const {
    return DisplayHeight(m_dpy, m_screen);
}

int XDisplay::StrideFor(int width) const {
    const int pad = m_scanlinePad;
    // Rounds the row's bits up to whole pads, then turns them into bytes: 5 pixels of 24 bits with
    // a pad of 32 give 151 / 32 = 4 pads, or 16 bytes.
    return ((width * m_format.bitsPerPixel + pad - 1) / pad) * (pad / 8);
}

std::vector<RGBQUAD> XDisplay::ReadPalette() const {
    // Depth 4 gives 16 entries and depth 8 gives 256; deeper displays are held to 256.
    const int entries = 1 << std::min(m_format.depth, 8);
    std::vector<XColor> colors(static_cast<std::size_t>(entries));
    for (int i = 0; i < entries; ++i)
        colors[std::size_t(i)].pixel = static_cast<unsigned long>(i);
    XQueryColors(m_dpy, DefaultColormap(m_dpy, m_screen), colors.data(), entries);
    std::vector<RGBQUAD> palette(static_cast<std::size_t>(entries));
    for (int i = 0; i < entries; ++i) {
        // X gives 16 bits a channel, and the high byte is kept: 0xFFFF becomes 0xFF.
        const XColor& c = colors[std::size_t(i)];
        palette[std::size_t(i)] =
            RGBQUAD{BYTE(c.blue >> 8), BYTE(c.green >> 8), BYTE(c.red >> 8), 0};
    }
    return palette;
}

std::vector<XOutput> XDisplay::Outputs() const {
    std::vector<XOutput> outputs;
    int events = 0, errors = 0;
    if (!XRRQueryExtension(m_dpy, &events, &errors))
        return outputs;
    const std::unique_ptr<XRRScreenResources, void (*)(XRRScreenResources*)> screen(
        XRRGetScreenResourcesCurrent(m_dpy, m_root), XRRFreeScreenResources);
    if (!screen)
        return outputs;
    for (int i = 0; i < screen->noutput; ++i) {
        const std::unique_ptr<XRROutputInfo, void (*)(XRROutputInfo*)> output(
            XRRGetOutputInfo(m_dpy, screen.get(), screen->outputs[i]), XRRFreeOutputInfo);
        // An output without a CRTC shows nothing and has no place on the screen.
        if (!output || output->crtc == None)
            continue;
        const std::unique_ptr<XRRCrtcInfo, void (*)(XRRCrtcInfo*)> crtc(
            XRRGetCrtcInfo(m_dpy, screen.get(), output->crtc), XRRFreeCrtcInfo);
        if (crtc && crtc->mode != None)
            outputs.push_back({std::string(output->name, std::size_t(output->nameLen)), crtc->x,
                               crtc->y, int(crtc->width), int(crtc->height)});
    }
    return outputs;
}

// Only the first call prints and drops the pool; later ones find none and return.
void XDisplay::DisableShm(const char* reason) {
    if (!m_shm)
        return;
    std::fprintf(stderr,
                 "vistrel: shared memory with the X server failed (%s); grabbing without it\n",
                 reason);
    m_shm.reset();
}

bool DisplayLost() {
    return g_lost.load();
}

// Only stores the handler: a loss that came earlier does not call it, and shows in DisplayLost
// alone.
void OnDisplayLost(void (*handler)()) {
    g_lostHandler.store(handler);
}

// The exit handler is set per connection, so each further connection needs this call to outlive
// its loss.
void SurviveDisplayLoss(void* otherDisplay) {
    HandleLoss(static_cast<Display*>(otherDisplay));
}

} // namespace platform::gdi
