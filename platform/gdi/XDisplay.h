// The process's connection to the X display, with what the display services
// need to know of it: the screen's pixel format, MIT-SHM, XFixes and Damage.
#pragma once

#include "platform/gdi/PixelFormat.h"
#include "platform/gdi/ShmPool.h"

#include <X11/Xlib.h>
#include <memory>
#include <string>
#include <vector>

namespace platform::gdi {

// A monitor the screen shows, where it lies on the root window.
struct XOutput {
    std::string name;
    int x, y, width, height;
};

class XDisplay {
public:
    // The open connection, opened on first use; null when no display can be opened.
    static XDisplay* Get();
    // The open connection, or null; opens none.
    static XDisplay* Current();
    // Closes the connection; the next Get() opens $DISPLAY anew.
    static void Close();

    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    Display* Dpy() const { return m_dpy; }
    Window Root() const { return m_root; }
    int Width() const;
    int Height() const;
    const PixelFormat& Format() const { return m_format; }
    Visual* ScreenVisual() const { return m_visual; }
    int Depth() const { return m_format.depth; }

    // Bytes per row of a ZPixmap image of `width` pixels in the screen's format.
    int StrideFor(int width) const;
    // The colour map's entries, for palette displays.
    std::vector<RGBQUAD> ReadPalette() const;
    // The outputs showing a picture now, as RandR gives them; none without RandR.
    std::vector<XOutput> Outputs() const;

    // The segment pool while MIT-SHM works; null once it has failed.
    ShmPool* Shm() { return m_shm.get(); }
    // Called when a shared-memory call failed: grabs go on with XGetImage.
    void DisableShm(const char* reason);
    bool HasXFixes() const { return m_hasXFixes; }
    // Damage 1.1 with XFixes regions: the server tells what was drawn where.
    bool HasDamage() const { return m_hasDamage; }
    // How many Damage reports the connection has brought so far, those
    // waiting in its queue included. A damage object that reports only when
    // it stops being empty then tells "nothing drawn" without a round trip.
    unsigned long DamageReports();
    // Counts `event` when it is a Damage report, as the event loop reads it.
    void Note(const XEvent& event);

private:
    explicit XDisplay(Display* dpy);

    Display* m_dpy;
    int m_screen;
    Window m_root;
    Visual* m_visual;
    int m_scanlinePad = 32;
    PixelFormat m_format;
    std::unique_ptr<ShmPool> m_shm;
    bool m_hasXFixes = false;
    bool m_hasDamage = false;
    int m_damageReport = 0; // the event type of a Damage report, 0 without Damage
    unsigned long m_damageReports = 0;
};

// Collects the X errors raised while it lives, instead of the default
// handler's exit; restores the previous handler afterwards.
class XErrorTrap {
public:
    // `settle`: wait for the server before and after, so that only the
    // errors of the requests made meanwhile are collected. A call that
    // waits for its own reply (and fails with it) needs no such waits.
    explicit XErrorTrap(Display* dpy, bool settle = true);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Waits for the server to have handled every request sent so far and
    // returns the first error code seen (Success when none).
    int Sync();

private:
    Display* m_dpy;
    bool m_settle;
    int (*m_previous)(Display*, XErrorEvent*);
};

} // namespace platform::gdi
