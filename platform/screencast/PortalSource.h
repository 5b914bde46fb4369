// The screen's pixels from the desktop portal's screen cast, on a Wayland
// desktop whose X display (XWayland) gives black pictures of the screen:
// one monitor's cast, opened when grabs are first prepared and kept while
// the program runs, opened anew when the pointer is wanted otherwise or
// after it ended. The opening runs on the main loop: nothing here waits.
#pragma once

#include "platform/ScreenSource.h"
#include "platform/screencast/Placement.h"
#include "platform/screencast/XWaylandSide.h"

#include <memory>

namespace platform::screencast {

class CastOpening;
class ScreenCast;
class ScreenCastPortal;

class PortalSource final : public ScreenSource {
public:
    explicit PortalSource(std::unique_ptr<XWaylandSide> side);
    ~PortalSource() override;
    PortalSource(const PortalSource&) = delete;
    PortalSource& operator=(const PortalSource&) = delete;

    // Whether there is a session bus with a portal that casts screens.
    void Check(Done done) override;
    void Prepare(const Preparation& how, Done done) override;
    void Abandon() override;
    std::string Ended() const override;

    bool Grab(const GrabTarget& into, int x, int y, int width, int height, int sx, int sy) override;
    std::unique_ptr<ScreenWatch> WatchChanges() override;
    // What changed on the cast monitor since the last call; everything
    // while no cast is open.
    ScreenChange TakeChange();

    // The compositor draws the pointer into the cast, or leaves it out.
    bool DrawsPointer() const override { return true; }
    // No X window lets the screen show through, and what is drawn on the
    // root window is never seen.
    bool ShowsThroughWindows() const override { return false; }

    void SetRestoreToken(const std::string& token) override { m_restoreToken = token; }
    std::string RestoreToken() const override { return m_restoreToken; }

private:
    void Opened(std::unique_ptr<ScreenCast> cast, const std::string& why);

    std::unique_ptr<XWaylandSide> m_side; // outlives the opening, which nudges through it
    std::unique_ptr<ScreenCast> m_cast;
    std::unique_ptr<CastOpening> m_opening;
    Done m_prepared;
    std::unique_ptr<ScreenCastPortal> m_checking;
    Done m_checked;
    std::string m_restoreToken;
};

} // namespace platform::screencast
