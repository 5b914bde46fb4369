// Where the screen's pixels come from: the X display itself (Xlib grabs,
// X Damage), or the desktop portal's screen cast on a Wayland desktop
// (PipeWire frames and the damage sent with them). One source is chosen for
// the run at its start (platform/gdi/ScreenSources.h); grabs, looks for
// changes and the question whether the screen can be had at all go through
// it, so nothing above asks which one it is.
//
// All calls belong to the user-interface thread. What a source tells later
// it tells on that thread's main loop (GLib's default context, which the
// toolkit's event loop runs).
#pragma once

#include "platform/Records.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct HBITMAP__;

namespace platform {

struct ScreenChange {
    // What changed cannot be told: take it all.
    bool all = true;
    // The rectangles of the area that changed, in screen pixels, right and
    // bottom exclusive; none when nothing did.
    std::vector<RECT> parts;

    bool Nothing() const { return !all && parts.empty(); }
};

// What changed on the screen from one look to the next.
class ScreenWatch {
public:
    virtual ~ScreenWatch() = default;
    // What changed since the last look; at the first, since the watch began.
    virtual ScreenChange Take() = 0;
};

// A bitmap that a grab writes into, in the screen's own pixel format, rows
// top-down. `bitmap` is its handle, for a source that hands the bitmap's
// memory to the display server itself (the X display's shared memory).
struct GrabTarget {
    unsigned char* bits = nullptr;
    std::size_t stride = 0;
    int width = 0, height = 0;
    int bitsPerPixel = 0;
    HBITMAP__* bitmap = nullptr;
};

// How grabs are to be had.
struct Preparation {
    // Whether the pictures show the pointer, where the source draws it in.
    bool pointer = false;
    // The X window that a question of the desktop's belongs to (the
    // compositor's dialog); 0 for none, as on the command line.
    unsigned long parentWindow = 0;
};

class ScreenSource {
public:
    // Empty when all is well, else why not, in a sentence for the person.
    using Done = std::function<void(const std::string& why)>;

    virtual ~ScreenSource() = default;

    // Whether the screen can be had at all, asking the person nothing: for
    // the start. `done` may be called before this returns.
    virtual void Check(Done done) = 0;
    // Readies grabs as `how` says, asking the desktop where it must (the
    // compositor may ask the person), and calls `done` once: before this
    // returns when nothing had to be asked. One preparation at a time: asked
    // again alike while one is under way, only who is told changes.
    virtual void Prepare(const Preparation& how, Done done) = 0;
    // Forgets the check and the preparation under way: their `done` is
    // not called.
    virtual void Abandon() = 0;
    // Why grabs stopped after they were ready (the cast ended), or empty:
    // a recording cannot go on then.
    virtual std::string Ended() const = 0;

    // Copies `width` x `height` pixels of the screen from (sx, sy) into the
    // target at (x, y), clipped to both; true when nothing is left to copy,
    // false when the pixels cannot be had.
    virtual bool Grab(const GrabTarget& into, int x, int y, int width, int height, int sx,
                      int sy) = 0;
    // Starts watching the whole screen for changes.
    virtual std::unique_ptr<ScreenWatch> WatchChanges() = 0;

    // Whether the source draws the pointer into its pictures (as Prepare
    // asked), leaving none to be drawn over them.
    virtual bool DrawsPointer() const = 0;
    // Whether the live screen shows through a window that draws nothing.
    virtual bool ShowsThroughWindows() const = 0;

    // The desktop's token for the person's choice of what to share, kept in
    // the profile so that the question is asked once; empty where none is.
    virtual void SetRestoreToken(const std::string& token) = 0;
    virtual std::string RestoreToken() const = 0;

    // Prepare for a run without a window: the main loop runs until `done`.
    std::string PrepareWaiting(const Preparation& how);
};

// Clips a copy of `width` x `height` pixels to (x, y) in a destination of
// `destW` x `destH` from (sx, sy) in a source of `srcW` x `srcH`, moving both
// ends together. Returns false when nothing is left.
bool ClipCopy(int& x, int& y, int& width, int& height, int& sx, int& sy, int destW, int destH,
              int srcW, int srcH);

} // namespace platform
