// One request of the desktop portal's screen cast: a method call whose
// answer comes later as the Response signal of a request object named by a
// token of ours, awaited on the main loop. A person may take a while over
// the compositor's dialog; a portal that says nothing for minutes is not
// coming back. Going away, the request stops waiting and drops the call.
#pragma once

#include "platform/screencast/LoopSource.h"

#include <functional>
#include <string>

struct _GCancellable;
struct _GDBusConnection;
struct _GVariant;

namespace platform::screencast {

class PortalRequest {
public:
    // Empty `error` and the answer's results (valid during the call) when
    // granted, else why not.
    using Answered = std::function<void(const std::string& error, _GVariant* results)>;

    // Calls `method` of org.freedesktop.portal.ScreenCast with `arguments`
    // (a floating reference, taken), whose options hold "handle_token"
    // `token`; `sender` is our unique name as request paths spell it.
    // `answered` is called once, on the main loop, unless this goes first.
    PortalRequest(_GDBusConnection* bus, const std::string& sender, const char* method,
                  _GVariant* arguments, const std::string& token, Answered answered);
    ~PortalRequest();
    PortalRequest(const PortalRequest&) = delete;
    PortalRequest& operator=(const PortalRequest&) = delete;

private:
    struct Callbacks; // GLib's calls into the below
    friend struct Callbacks;
    void Answer(const std::string& error, _GVariant* results);

    _GDBusConnection* m_bus;
    const char* m_method;
    Answered m_answered;
    _GCancellable* m_cancel = nullptr;
    unsigned m_subscription = 0;
    LoopSource m_late; // the timeout that gives up on the answer
};

} // namespace platform::screencast
