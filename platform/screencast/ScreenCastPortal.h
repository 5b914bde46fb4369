// The desktop portal's screen cast, asked for over the session bus: one
// monitor, the pointer in its frames or not, and a PipeWire remote to
// receive them from. With a restore token from an earlier session the
// compositor need not ask the person again; each session gives the next.
#pragma once

#include "platform/kernel/FileDescriptor.h"

#include <string>

struct _GDBusConnection;
struct _GMainContext;
struct _GVariant;
struct _GVariantBuilder;

namespace platform::screencast {

// The stream of a monitor: its PipeWire node, and where it lies on the
// desktop in logical pixels.
struct PortalStream {
    unsigned node = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

class ScreenCastPortal {
public:
    ScreenCastPortal() = default;
    ScreenCastPortal(const ScreenCastPortal&) = delete;
    ScreenCastPortal& operator=(const ScreenCastPortal&) = delete;
    // Closes the session, which ends its stream.
    ~ScreenCastPortal();

    // Creates a session, selects a monitor, starts it (the compositor's
    // dialog, when it has one and the token does not spare it) and opens
    // the PipeWire remote. False with Error() on the first step that fails.
    bool Open(bool pointer, const std::string& restoreToken);
    // Only whether the portal is there and casts screens, asking nothing of
    // the person. False with Error().
    bool Reach();

    const PortalStream& Stream() const { return m_stream; }
    // The token that restores this session's choice next time; may be empty.
    const std::string& RestoreToken() const { return m_restoreToken; }
    FileDescriptor TakeRemote() { return std::move(m_remote); }
    const std::string& Error() const { return m_error; }

private:
    struct Response;
    bool Connect();
    // Starts `options` with a new request's handle token and returns it.
    std::string BeginRequest(_GVariantBuilder& options);
    bool Request(const char* method, _GVariant* arguments, const std::string& token,
                 Response& response);
    bool CreateSession();
    bool SelectSources(bool pointer, const std::string& restoreToken);
    bool Start();
    bool OpenRemote();
    bool Fail(const std::string& error);

    _GDBusConnection* m_bus = nullptr;
    _GMainContext* m_context = nullptr;
    std::string m_session;
    std::string m_sender; // our unique name as request paths spell it
    unsigned m_cursorModes = 0;
    int m_requests = 0;
    PortalStream m_stream;
    std::string m_restoreToken;
    FileDescriptor m_remote;
    std::string m_error;
};

} // namespace platform::screencast
