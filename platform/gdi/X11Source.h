// The screen's pixels from the X display itself: the root window grabbed
// through MIT-SHM where the server offers it (XGetImage otherwise), and what
// changed told by X Damage. Nothing to ask before grabbing.
#pragma once

#include "platform/ScreenSource.h"

namespace platform::gdi {

class X11Source final : public ScreenSource {
public:
    void Check(Done done) override { done({}); }
    void Prepare(const Preparation&, Done done) override { done({}); }
    void Abandon() override {}
    std::string Ended() const override { return {}; }

    bool Grab(const GrabTarget& into, int x, int y, int width, int height, int sx, int sy) override;
    std::unique_ptr<ScreenWatch> WatchChanges() override;

    // The grabber draws the pointer from its XFixes image.
    bool DrawsPointer() const override { return false; }
    bool ShowsThroughWindows() const override { return true; }

    void SetRestoreToken(const std::string&) override {}
    std::string RestoreToken() const override { return {}; }
};

} // namespace platform::gdi
