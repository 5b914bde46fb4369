// The portal's screen cast as the run's source of the screen's pixels.
#include "platform/screencast/PortalSource.h"

#include "platform/screencast/CastOpening.h"
#include "platform/screencast/ScreenCast.h"

#include <cstdio>

namespace platform::screencast {
namespace {

// Serves grabs from one cast: Prepare starts an opening, Opened takes over its result, and Grab
// and TakeChange then read from m_cast. Check only tries whether the portal can be reached, with a
// ScreenCastPortal dropped once it has answered. Each callback is moved out of its member before
// the call, so it may start the next Check or Prepare. An empty error means success throughout, so
// CastFailed passes it on empty.
std::string CastFailed(const std::string& why) {
    if (why.empty())
        return {};
    return "This desktop is a Wayland session, where Vistrel captures the screen through the "
           "desktop portal's screen cast, and that failed: " +
           why + ". (Set VISTREL_CAPTURE=x11 if this display is a real X server.)";
}

// An X window as the portal names a parent window.
std::string ParentWindow(unsigned long xid) {
    if (!xid)
        return {};
    char name[32];
    std::snprintf(name, sizeof name, "x11:%lx", xid);
    return name;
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
    m_checked = std::move(done);
    m_checking = std::make_unique<ScreenCastPortal>();
    m_checking->Reach([this](const std::string& why) {
        // This destroys the portal that is calling; it holds because Finish runs this lambda from
        // a local copy.
        m_checking.reset();
        const Done checked = std::move(m_checked);
        if (checked)
            checked(CastFailed(why));
    });
}

void PortalSource::Prepare(const Preparation& how, Done done) {
    if (m_cast && m_cast->Pointer() == how.pointer && m_cast->Ended().empty()) {
        done({});
        return;
    }
    m_prepared = std::move(done);
    // An opening under way with the same pointer choice goes on, and its end calls the `done` just
    // stored.
    if (m_opening && m_opening->Pointer() == how.pointer)
        return;
    m_cast.reset();
    const CastRequest request{how.pointer, m_restoreToken, ParentWindow(how.parentWindow)};
    m_opening = std::make_unique<CastOpening>(
        *m_side, request, [this](std::unique_ptr<ScreenCast> cast, const std::string& why) {
            Opened(std::move(cast), why);
        });
}

void PortalSource::Opened(std::unique_ptr<ScreenCast> cast, const std::string& why) {
    // Read before the opening goes. An opening that brought no token leaves the earlier one in
    // place.
    if (!m_opening->RestoreToken().empty())
        m_restoreToken = m_opening->RestoreToken();
    m_opening.reset();
    m_cast = std::move(cast);
    const Done prepared = std::move(m_prepared);
    if (prepared)
        prepared(CastFailed(why));
}

void PortalSource::Abandon() {
    // Callbacks go with the work they waited for; an open cast stays.
    m_checking.reset();
    m_checked = nullptr;
    m_opening.reset();
    m_prepared = nullptr;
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
    // The limits are the monitor's far edges on the desktop: at x 1920 and 2560 wide, 4480. With
    // nothing to copy the grab still counts as done.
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
    return m_cast ? m_cast->TakeChange() : ScreenChange{};
}

} // namespace platform::screencast
