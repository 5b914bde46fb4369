// The process's screen cast: the portal's session and its PipeWire stream.
#include "platform/screencast/ScreenCast.h"

#include "platform/screencast/PipeWireStream.h"
#include "platform/screencast/ScreenCastPortal.h"

#include <memory>

namespace platform::screencast {
namespace {

// The first picture comes once the compositor has drawn a frame for the
// stream, at once or after a nudge; a cast without one in this time is not
// working.
constexpr int kNudgeMs = 200;
constexpr int kFirstFrameMs = 5000;

struct Cast {
    ScreenCastPortal portal; // outlives the stream, whose node it owns
    PipeWireStream stream;
    Placement monitor;
    bool pointer = false;
};

std::unique_ptr<Cast> g_cast;
std::string g_restoreToken;
std::string g_error;

} // namespace

std::string Open(bool pointer, void (*nudge)(bool on)) {
    if (g_cast && g_cast->pointer == pointer && !g_cast->stream.Ended())
        return {};
    g_cast.reset();
    auto cast = std::make_unique<Cast>();
    cast->pointer = pointer;
    if (!cast->portal.Open(pointer, g_restoreToken))
        return g_error = cast->portal.Error();
    if (!cast->portal.RestoreToken().empty())
        g_restoreToken = cast->portal.RestoreToken();
    if (!cast->stream.Connect(cast->portal.TakeRemote(), cast->portal.Stream().node))
        return g_error = cast->stream.Error();
    bool first = cast->stream.AwaitFirstFrame(nudge ? kNudgeMs : kFirstFrameMs);
    // Shown and taken back by turns: a change may go to a cast that ended
    // just before (wlroots' portal lets go of one only at its next change).
    for (int waited = 0; !first && nudge && !cast->stream.Ended() && waited < kFirstFrameMs;
         waited += kNudgeMs) {
        nudge(waited / kNudgeMs % 2 == 0);
        first = cast->stream.AwaitFirstFrame(kNudgeMs);
    }
    if (nudge)
        nudge(false);
    if (!first || cast->stream.Ended())
        return g_error = cast->stream.Error();
    const PortalStream& said = cast->portal.Stream();
    cast->monitor = {said.x, said.y, said.width, said.height};
    if (said.width <= 0 || said.height <= 0) // not said: as it comes
        cast->monitor = {said.x, said.y, cast->stream.Width(), cast->stream.Height()};
    g_cast = std::move(cast);
    g_error.clear();
    return {};
}

std::string Reachable() {
    if (g_cast)
        return {};
    ScreenCastPortal portal;
    return portal.Reach() ? std::string() : portal.Error();
}

void Close() {
    g_cast.reset();
}

Placement Monitor() {
    return g_cast ? g_cast->monitor : Placement();
}

void Place(const Placement& monitor) {
    if (g_cast && monitor.width > 0 && monitor.height > 0)
        g_cast->monitor = monitor;
}

bool Grab(std::uint8_t* dest, std::size_t destStride, int width, int height, int sx, int sy) {
    if (!g_cast)
        return false;
    const Placement& m = g_cast->monitor;
    if (!g_cast->stream.Copy(dest, destStride, width, height, sx - m.x, sy - m.y, m.width,
                             m.height)) {
        g_error = g_cast->stream.Error();
        return false;
    }
    return true;
}

Change TakeChange() {
    if (!g_cast)
        return {};
    const Placement& m = g_cast->monitor;
    Change change = g_cast->stream.TakeChange(m.width, m.height);
    for (Placement& part : change.parts)
        part.x += m.x, part.y += m.y;
    return change;
}

std::string Ended() {
    return g_cast && g_cast->stream.Ended() ? g_cast->stream.Error() : std::string();
}

std::string Error() {
    return g_error;
}

void SetRestoreToken(const std::string& token) {
    g_restoreToken = token;
}

std::string RestoreToken() {
    return g_restoreToken;
}

} // namespace platform::screencast
