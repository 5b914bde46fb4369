// The portal's screen cast as the run's source of the screen's pixels.
#include "platform/screencast/PortalSource.h"

#include "platform/screencast/ScreenCast.h"

namespace platform::screencast {
namespace {

// The first picture comes once the compositor has drawn a frame for the
// stream, at once or after a nudge; a cast without one in this time is not
// working.
constexpr int kNudgeMs = 200;
constexpr int kFirstFrameMs = 5000;

std::string CastFailed(const std::string& why) {
    if (why.empty())
        return {};
    return "This desktop is a Wayland session, where Vistrel captures the screen through the "
           "desktop portal's screen cast, and that failed: " +
           why + ". (Set VISTREL_CAPTURE=x11 if this display is a real X server.)";
}

// The cast's changes as the screen's.
class CastWatch final : public ScreenWatch {
public:
    explicit CastWatch(PortalSource& source) : m_source(source) {}
    ScreenChange Take() override { return m_source.TakeChange(); }

private:
    PortalSource& m_source;
};

} // namespace

PortalSource::PortalSource(std::unique_ptr<XWaylandSide> side) : m_side(std::move(side)) {}

PortalSource::~PortalSource() = default;

void PortalSource::Check(Done done) {
    if (m_cast) {
        done({});
        return;
    }
    ScreenCastPortal portal;
    done(CastFailed(portal.Reach() ? std::string() : portal.Error()));
}

void PortalSource::Prepare(const Preparation& how, Done done) {
    done(CastFailed(Open(how.pointer)));
}

void PortalSource::Abandon() {}

std::string PortalSource::Open(bool pointer) {
    if (m_cast && m_cast->Pointer() == pointer && m_cast->Ended().empty())
        return {};
    m_cast.reset();
    auto cast = std::make_unique<ScreenCast>(pointer);
    if (!cast->Portal().Open(pointer, m_restoreToken))
        return cast->Portal().Error();
    if (!cast->Portal().RestoreToken().empty())
        m_restoreToken = cast->Portal().RestoreToken();
    PipeWireStream& stream = cast->Stream();
    if (!stream.Connect(cast->Portal().TakeRemote(), cast->Portal().Stream().node))
        return stream.Error();
    bool first = stream.AwaitFirstFrame(kNudgeMs);
    // Shown and taken back by turns: a change may go to a cast that ended
    // just before (wlroots' portal lets go of one only at its next change).
    for (int waited = 0; !first && !stream.Ended() && waited < kFirstFrameMs; waited += kNudgeMs) {
        m_side->Nudge(waited / kNudgeMs % 2 == 0);
        first = stream.AwaitFirstFrame(kNudgeMs);
    }
    m_side->Nudge(false);
    if (!first || stream.Ended())
        return stream.Error();
    cast->Place(m_side->Outputs());
    m_cast = std::move(cast);
    return {};
}

std::string PortalSource::Ended() const {
    return m_cast ? m_cast->Ended() : std::string();
}

bool PortalSource::Grab(const GrabTarget& into, int x, int y, int width, int height, int sx,
                        int sy) {
    // The cast's pixels are the display's 32-bit ones.
    if (into.bitsPerPixel != 32 || !m_cast)
        return false;
    const Placement& m = m_cast->Monitor();
    if (!ClipCopy(x, y, width, height, sx, sy, into.width, into.height, m.x + m.width,
                  m.y + m.height))
        return true;
    return m_cast->Copy(into.bits + std::size_t(y) * into.stride + std::size_t(x) * 4, into.stride,
                        width, height, sx, sy);
}

std::unique_ptr<ScreenWatch> PortalSource::WatchChanges() {
    return std::make_unique<CastWatch>(*this);
}

ScreenChange PortalSource::TakeChange() {
    if (!m_cast)
        return {};
    const Change cast = m_cast->TakeChange();
    ScreenChange change;
    change.all = cast.all;
    for (const Placement& p : cast.parts)
        change.parts.push_back(RECT{p.x, p.y, p.x + p.width, p.y + p.height});
    return change;
}

} // namespace platform::screencast
