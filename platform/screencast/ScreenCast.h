// A screen cast of one monitor: the portal's session, the PipeWire stream of
// its frames, and where the monitor lies on the desktop in the logical
// pixels that grabs are asked in (a scaled monitor sends more). Every grab
// copies from the newest frame, so a still screen (which sends nothing)
// gives its last picture.
#pragma once

#include "platform/screencast/PipeWireStream.h"
#include "platform/screencast/Placement.h"
#include "platform/screencast/ScreenCastPortal.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::screencast {

class ScreenCast {
public:
    explicit ScreenCast(bool pointer) : m_pointer(pointer) {}
    ScreenCast(const ScreenCast&) = delete;
    ScreenCast& operator=(const ScreenCast&) = delete;

    // Whether the compositor draws the pointer into the frames.
    bool Pointer() const { return m_pointer; }
    ScreenCastPortal& Portal() { return m_portal; }
    PipeWireStream& Stream() { return m_stream; }

    // Places the monitor once its first picture has come: where the portal
    // said, at the size it said or else the picture's, then corrected by
    // the X display's `outputs` (see the .cpp).
    void Place(const std::vector<Placement>& outputs);
    const Placement& Monitor() const { return m_monitor; }

    // Copies `width` x `height` pixels from (sx, sy) of the desktop in the
    // newest picture into `dest` (32-bit pixels, `destStride` bytes a row),
    // clipped to the monitor. False once the cast has ended.
    bool Copy(std::uint8_t* dest, std::size_t destStride, int width, int height, int sx,
              int sy) const;
    // What changed on the monitor since the last call, in the desktop's
    // logical pixels: everything when that cannot be told (the first call,
    // a compositor that sends no damage, a picture lost on the way).
    ScreenChange TakeChange();
    // Why the cast ended (its backend gone, the monitor unplugged), or
    // empty while it runs.
    std::string Ended() const;

private:
    ScreenCastPortal m_portal; // outlives the stream, whose node it owns
    PipeWireStream m_stream;
    Placement m_monitor;
    bool m_pointer;
};

} // namespace platform::screencast
