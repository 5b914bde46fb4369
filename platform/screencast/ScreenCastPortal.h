// The desktop portal's screen cast, asked for over the session bus: one
// monitor, the pointer in its frames or not, and a PipeWire remote to
// receive them from. With a restore token from an earlier session the
// compositor need not ask the person again; each session gives the next.
//
// Every step is a call answered on the main loop, so that the program's
// window goes on while the compositor asks its question. The portal's
// version is read first: an option goes only to a portal that knows it.
// What is under way is cancelled when the object goes.
#pragma once

#include "platform/kernel/FileDescriptor.h"
#include "platform/screencast/LoopSource.h"

#include <functional>
#include <memory>
#include <string>

struct _GCancellable;
struct _GDBusConnection;
struct _GVariant;
struct _GVariantBuilder;

namespace platform::screencast {

class PortalRequest;

// The stream of a monitor: its PipeWire node, and where it lies on the
// desktop in logical pixels.
struct PortalStream {
    unsigned node = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

// What a cast is asked for.
struct CastRequest {
    bool pointer = false;
    std::string restoreToken;
    // The window that the compositor's dialog belongs to, as the portal
    // names windows ("x11:<hex>"); empty for none.
    std::string parentWindow;
};

class ScreenCastPortal {
public:
    // Empty when done, else why not.
    using Done = std::function<void(const std::string& error)>;

    ScreenCastPortal();
    ScreenCastPortal(const ScreenCastPortal&) = delete;
    ScreenCastPortal& operator=(const ScreenCastPortal&) = delete;
    // Cancels what is under way and closes the session, which ends its
    // stream; waits for nothing.
    ~ScreenCastPortal();

    // Creates a session, selects a monitor, starts it (the compositor's
    // dialog, when it has one and the token does not spare it) and opens
    // the PipeWire remote. `done` is called once, from the main loop (never
    // before this returns), unless this goes first.
    void Open(const CastRequest& request, Done done);
    // Only reaches the portal and reads what it offers, asking nothing of
    // the person.
    void Reach(Done done);

    const PortalStream& Stream() const { return m_stream; }
    // The token that restores this session's choice next time; may be empty.
    const std::string& RestoreToken() const { return m_restoreToken; }
    FileDescriptor TakeRemote() { return std::move(m_remote); }

private:
    using Step = void (ScreenCastPortal::*)(_GVariant* results);
    struct Callbacks; // GLib's calls into the below
    friend struct Callbacks;

    void Connect();
    void Connected(_GDBusConnection* bus);
    void Offered(_GVariant* properties);
    // Starts `options` with a new request's handle token and returns it.
    std::string BeginRequest(_GVariantBuilder& options);
    // Calls `method` and goes on with `next` once the portal has granted it.
    void Ask(const char* method, _GVariant* arguments, const std::string& token, Step next);
    void CreateSession();
    void SelectSources(_GVariant* session);
    void Start(_GVariant* selected);
    void OpenRemote(_GVariant* started);
    void RemoteOpened(int fd);
    void Finish(const std::string& error);

    CastRequest m_request;
    bool m_reachOnly = false;
    Done m_done;
    LoopSource m_noBus; // tells that there is no bus, from the loop
    _GCancellable* m_cancel = nullptr;
    _GDBusConnection* m_bus = nullptr;
    std::unique_ptr<PortalRequest> m_asking;
    std::string m_session;
    std::string m_sender; // our unique name as request paths spell it
    unsigned m_version = 0;
    unsigned m_cursorModes = 0;
    int m_requests = 0;
    PortalStream m_stream;
    std::string m_restoreToken;
    FileDescriptor m_remote;
};

} // namespace platform::screencast
