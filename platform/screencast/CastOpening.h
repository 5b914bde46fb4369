// The opening of a screen cast on the main loop: the portal's handshake
// (which may wait on the person), the PipeWire stream, and its first
// picture, nudged out of a compositor that sends pictures only of changes.
// It ends once, from the loop, with the open cast or why not; going away
// first, it withdraws what it asked for.
#pragma once

#include "platform/screencast/LoopSource.h"
#include "platform/screencast/ScreenCastPortal.h"

#include <functional>
#include <memory>
#include <string>

namespace platform::screencast {

class ScreenCast;
class XWaylandSide;

class CastOpening {
public:
    // The cast when it opened, else null and why not.
    using Done = std::function<void(std::unique_ptr<ScreenCast> cast, const std::string& why)>;

    CastOpening(XWaylandSide& side, const CastRequest& request, Done done);
    ~CastOpening();
    CastOpening(const CastOpening&) = delete;
    CastOpening& operator=(const CastOpening&) = delete;

    bool Pointer() const { return m_pointer; }
    // The token of the person's choice that the handshake gave; may be empty.
    const std::string& RestoreToken() const { return m_restoreToken; }

private:
    struct Callbacks; // the loop's calls into the below
    friend struct Callbacks;
    void Handshaken(const std::string& why);
    bool Turn();
    void Settle();
    void Finish(const std::string& why);

    XWaylandSide& m_side;
    bool m_pointer;
    Done m_done;
    std::unique_ptr<ScreenCast> m_cast;
    std::string m_restoreToken;
    LoopSource m_news;  // the stream's news, watched
    LoopSource m_turns; // the nudge's turns, and the time given
    int m_turn = 0;
};

} // namespace platform::screencast
