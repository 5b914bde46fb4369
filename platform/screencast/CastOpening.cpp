// A screen cast opened step by step on the main loop.
#include "platform/screencast/CastOpening.h"

#include "platform/screencast/ScreenCast.h"
#include "platform/screencast/XWaylandSide.h"

#include <glib-unix.h>
#include <glib.h>

namespace platform::screencast {
namespace {

// The first picture comes once the compositor has drawn a frame for the
// stream, at once or after a nudge; a cast without one in this time is not
// working.
constexpr unsigned kNudgeMs = 200;
constexpr unsigned kFirstFrameMs = 5000;

} // namespace

struct CastOpening::Callbacks {
    static gboolean News(gint, GIOCondition, gpointer data) {
        auto* self = static_cast<CastOpening*>(data);
        PipeWireStream& stream = self->m_cast->Stream();
        stream.TakeNews();
        if (!stream.HasPicture() && !stream.Ended())
            return G_SOURCE_CONTINUE;
        self->m_news.Ended();
        self->Settle();
        return G_SOURCE_REMOVE;
    }

    static gboolean Turned(gpointer data) {
        auto* self = static_cast<CastOpening*>(data);
        if (self->Turn())
            return G_SOURCE_CONTINUE;
        self->m_turns.Ended();
        self->Settle();
        return G_SOURCE_REMOVE;
    }
};

CastOpening::CastOpening(XWaylandSide& side, const CastRequest& request, Done done)
    : m_side(side), m_pointer(request.pointer), m_done(std::move(done)),
      m_cast(std::make_unique<ScreenCast>(request.pointer)) {
    m_cast->Portal().Open(request, [this](const std::string& why) { Handshaken(why); });
}

CastOpening::~CastOpening() {
    m_news.Remove();
    m_turns.Remove();
    m_side.Nudge(false);
}

void CastOpening::Handshaken(const std::string& why) {
    ScreenCastPortal& portal = m_cast->Portal();
    m_restoreToken = portal.RestoreToken();
    if (!why.empty()) {
        Finish(why);
        return;
    }
    PipeWireStream& stream = m_cast->Stream();
    if (!stream.Connect(portal.TakeRemote(), portal.Stream().node)) {
        Finish(stream.Error());
        return;
    }
    if (stream.NewsFd() >= 0)
        m_news.Hold(g_unix_fd_add(stream.NewsFd(), G_IO_IN, Callbacks::News, this));
    m_turns.Hold(g_timeout_add(kNudgeMs, Callbacks::Turned, this));
}

// One turn of the wait: false once it is over (the picture or the end
// came, or the time is up). The nudge is shown and taken back by turns: a
// change may go to a cast that ended just before (wlroots' portal lets go
// of one only at its next change).
bool CastOpening::Turn() {
    const PipeWireStream& stream = m_cast->Stream();
    if (stream.HasPicture() || stream.Ended() || unsigned(m_turn) * kNudgeMs >= kFirstFrameMs)
        return false;
    m_side.Nudge(m_turn % 2 == 0);
    ++m_turn;
    return true;
}

void CastOpening::Settle() {
    m_news.Remove();
    m_turns.Remove();
    m_side.Nudge(false);
    const PipeWireStream& stream = m_cast->Stream();
    if (stream.Ended()) {
        Finish(stream.Error());
        return;
    }
    if (!stream.HasPicture()) {
        Finish("the screen cast sent no picture");
        return;
    }
    m_cast->Place(m_side.Outputs());
    Finish({});
}

void CastOpening::Finish(const std::string& why) {
    // Told last, from a copy: the owner lets this go meanwhile.
    const Done done = std::move(m_done);
    std::unique_ptr<ScreenCast> cast;
    if (why.empty())
        cast = std::move(m_cast);
    if (done)
        done(std::move(cast), why);
}

} // namespace platform::screencast
