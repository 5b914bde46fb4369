// The ScreenCast handshake with org.freedesktop.portal.Desktop on GDBus,
// one asynchronous step after another.
#include "platform/screencast/ScreenCastPortal.h"

#include "platform/screencast/GLibOwners.h"
#include "platform/screencast/PortalRequest.h"

#include <gio/gunixfdlist.h>

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

namespace platform::screencast {
namespace {

// Leads a private session bus connection through the portal's handshake: Connect, Connected,
// Offered, CreateSession, SelectSources, Start, OpenRemote, RemoteOpened. Each step starts an
// asynchronous call and returns; the answer, on the main loop, starts the next. Steps answered by
// a Response signal go through Ask and m_asking, the others through Callbacks under m_cancel.
// Success and failure both end in Finish, which Reach comes to right after Offered. The node,
// place, size, restore token and remote stay in members for the owner to use.
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr int kCallMs = 10'000;

constexpr unsigned kMonitor = 1;
// Each value is both the mode sent and the bit tested in AvailableCursorModes.
constexpr unsigned kPointerHidden = 1, kPointerEmbedded = 2;
constexpr unsigned kPersistUntilRevoked = 2;
// The interface's versions that brought the options asked for.
constexpr unsigned kCursorModeVersion = 2;
constexpr unsigned kRestoreVersion = 4;

// The session bus's address, from the environment or the usual socket of
// the user's session; never one started for the occasion (GLib would
// launch a bus of its own, where no portal lives).
std::string SessionBus() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    // Only a real socket counts: with XDG_RUNTIME_DIR at /run/user/1000 the result is
    // unix:path=/run/user/1000/bus. Otherwise the address is empty, which Connect reports as no
    // bus.
    if (runtime && *runtime && ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 &&
        S_ISSOCK(st.st_mode))
        return "unix:path=" + std::string(runtime) + "/bus";
    return {};
}

void FreeFds(GUnixFDList* fds) {
    g_object_unref(fds);
}

} // namespace

// Each first finishes its call: a call cancelled (its owner gone) says so
// there, and the owner is not touched.
struct ScreenCastPortal::Callbacks {
    static gboolean NoBus(gpointer data) {
        auto* self = static_cast<ScreenCastPortal*>(data);
        // Comes before Finish, whose callback may destroy `self`. The source ends by the return
        // value below, so its holder has to be told while it still exists.
        self->m_noBus.Ended();
        self->Finish("there is no session bus to reach the desktop portal on");
        return G_SOURCE_REMOVE;
    }

    static void Connected(GObject*, GAsyncResult* result, gpointer data) {
        GError* raw = nullptr;
        GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, &raw);
        OwnedError error(raw);
        if (Cancelled(error.p))
            return;
        auto* self = static_cast<ScreenCastPortal*>(data);
        if (!bus)
            self->Finish("the session bus could not be reached (" + Text(error.p) + ")");
        else
            self->Connected(bus);
    }

    static void Offered(GObject* bus, GAsyncResult* result, gpointer data) {
        GError* raw = nullptr;
        Variant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw));
        OwnedError error(raw);
        if (Cancelled(error.p))
            return;
        auto* self = static_cast<ScreenCastPortal*>(data);
        if (!reply.p) {
            self->Finish("the desktop portal does not offer screen casts (" + Text(error.p) + ")");
            return;
        }
        GVariant* properties = nullptr;
        g_variant_get(reply.p, "(@a{sv})", &properties);
        // The "@" format hands out a reference of its own. Held here, the properties outlast
        // Offered even if that ends in the owner destroying `self`.
        Variant owned(properties);
        self->Offered(properties);
    }

    static void RemoteOpened(GObject* bus, GAsyncResult* result, gpointer data) {
        GError* raw = nullptr;
        GUnixFDList* rawFds = nullptr;
        Variant reply(g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(bus),
                                                                      &rawFds, result, &raw));
        Owned<GUnixFDList, FreeFds> fds(rawFds);
        OwnedError error(raw);
        if (Cancelled(error.p))
            return;
        auto* self = static_cast<ScreenCastPortal*>(data);
        if (!reply.p || !fds.p) {
            self->Finish("the desktop portal gave no PipeWire remote (" + Text(error.p) + ")");
            return;
        }
        gint index = -1;
        g_variant_get(reply.p, "(h)", &index);
        // The first error already belongs to `error`, and GLib wants a null pointer to write a new
        // one to.
        raw = nullptr;
        // The reply carries an index into the list, not a descriptor. The list gives out a
        // duplicate, so `fd` stays open when `fds` goes and is ours to close.
        const int fd = g_unix_fd_list_get(fds.p, index, &raw);
        OwnedError noFd(raw);
        if (fd < 0)
            self->Finish("the desktop portal gave no PipeWire remote (" + Text(noFd.p) + ")");
        else
            self->RemoteOpened(fd);
    }
};

ScreenCastPortal::ScreenCastPortal() : m_cancel(g_cancellable_new()) {}

ScreenCastPortal::~ScreenCastPortal() {
    // The request goes first: it unsubscribes on m_bus, to which it holds no reference of its own.
    // Cancelling then makes the plain calls still pending come back as cancelled, so their
    // callbacks leave this object alone.
    m_asking.reset();
    g_cancellable_cancel(m_cancel);
    g_object_unref(m_cancel);
    if (!m_bus)
        return;
    // Not waited for: the portal ends the session, and its stream, itself.
    if (!m_session.empty())
        g_dbus_connection_call(m_bus, kPortal, m_session.c_str(), "org.freedesktop.portal.Session",
                               "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                               nullptr, nullptr);
    // The connection is this cast's alone; closing it ends whatever else
    // the portal holds for it (a session still being made).
    g_dbus_connection_flush_sync(m_bus, nullptr, nullptr);
    // The flush has sent the Close still queued. The closing itself is not waited for; GLib keeps
    // the connection alive until it is done.
    g_dbus_connection_close(m_bus, nullptr, nullptr, nullptr);
    g_object_unref(m_bus);
}

void ScreenCastPortal::Open(const CastRequest& request, Done done) {
    m_request = request;
    m_done = std::move(done);
    Connect();
}

// Stops once the portal's properties have come: no session is made, no dialog shown, and the
// destructor has only the connection to close.
void ScreenCastPortal::Reach(Done done) {
    m_reachOnly = true;
    m_done = std::move(done);
    Connect();
}

void ScreenCastPortal::Finish(const std::string& error) {
    // Told last, from a copy: the owner may let this go meanwhile.
    const Done done = std::move(m_done);
    if (done)
        done(error);
}

void ScreenCastPortal::Connect() {
    const std::string address = SessionBus();
    if (address.empty()) {
        // Told from the main loop, so that `done` never runs inside Open or Reach: the owner may
        // destroy this object in it, as PortalSource::Check does.
        m_noBus.Hold(g_idle_add(Callbacks::NoBus, this));
        return;
    }
    // A connection of our own rather than GLib's shared one, as the destructor closes it. The
    // message bus flag makes GLib register with the bus, which gives the unique name Connected
    // needs.
    g_dbus_connection_new_for_address(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, m_cancel, Callbacks::Connected, this);
}

// The portal's own properties say whether it casts screens at all, in
// which version, and how it can show the pointer.
void ScreenCastPortal::Connected(GDBusConnection* bus) {
    m_bus = bus;
    std::string sender = g_dbus_connection_get_unique_name(m_bus);
    // Request paths spell the name without its colon and with underscores: ":1.42" becomes "1_42".
    sender.erase(0, 1);
    std::replace(sender.begin(), sender.end(), '.', '_');
    m_sender = sender;
    g_dbus_connection_call(m_bus, kPortal, kPath, "org.freedesktop.DBus.Properties", "GetAll",
                           g_variant_new("(s)", kScreenCast), G_VARIANT_TYPE("(a{sv})"),
                           G_DBUS_CALL_FLAGS_NONE, kCallMs, m_cancel, Callbacks::Offered, this);
}

void ScreenCastPortal::Offered(GVariant* properties) {
    // A portal that names no version is taken as version 1, so SelectSources leaves out the
    // pointer, persistence and restore options.
    if (!g_variant_lookup(properties, "version", "u", &m_version))
        m_version = 1;
    g_variant_lookup(properties, "AvailableCursorModes", "u", &m_cursorModes);
    if (m_reachOnly)
        Finish({});
    else
        CreateSession();
}

// Starts the options of one request, which the caller completes and g_variant_new consumes. The
// count makes each token new (vistrel1, vistrel2), and Ask must get the same one, since
// PortalRequest listens on the path made from it.
std::string ScreenCastPortal::BeginRequest(GVariantBuilder& options) {
    const std::string token = "vistrel" + std::to_string(++m_requests);
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    return token;
}

void ScreenCastPortal::Ask(const char* method, GVariant* arguments, const std::string& token,
                           Step next) {
    // Replaces the request whose answer is being handled, as `next` usually asks again. That is
    // allowed because PortalRequest::Answer touches no member once it calls back. Capturing `this`
    // holds because the destructor drops m_asking first.
    m_asking =
        std::make_unique<PortalRequest>(m_bus, m_sender, method, arguments, token,
                                        [this, next](const std::string& error, GVariant* results) {
                                            if (error.empty())
                                                (this->*next)(results);
                                            else
                                                Finish(error);
                                        });
}

void ScreenCastPortal::CreateSession() {
    GVariantBuilder options;
    const std::string token = BeginRequest(options);
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string(token.c_str()));
    Ask("CreateSession", g_variant_new("(a{sv})", &options), token,
        &ScreenCastPortal::SelectSources);
}

void ScreenCastPortal::SelectSources(GVariant* session) {
    const gchar* handle = nullptr;
    if (!session || !g_variant_lookup(session, "session_handle", "&s", &handle)) {
        Finish("the desktop portal made no screen cast session");
        return;
    }
    // Copied, since `handle` points into `session`, which is valid only during this call. From
    // here on the destructor has a session to close.
    m_session = handle;
    GVariantBuilder options;
    const std::string token = BeginRequest(options);
    g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(kMonitor));
    g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(FALSE));
    const unsigned wanted = m_request.pointer ? kPointerEmbedded : kPointerHidden;
    // A mode the portal lacks is not asked for, and the cast goes on without the option: with
    // modes 1 and the pointer wanted, 1 & 2 is 0.
    if (m_version >= kCursorModeVersion && (m_cursorModes & wanted))
        g_variant_builder_add(&options, "{sv}", "cursor_mode", g_variant_new_uint32(wanted));
    // Persistence is asked for even without a token, so that the answer to Start can bring a first
    // one.
    if (m_version >= kRestoreVersion) {
        g_variant_builder_add(&options, "{sv}", "persist_mode",
                              g_variant_new_uint32(kPersistUntilRevoked));
        if (!m_request.restoreToken.empty())
            g_variant_builder_add(&options, "{sv}", "restore_token",
                                  g_variant_new_string(m_request.restoreToken.c_str()));
    }
    Ask("SelectSources", g_variant_new("(oa{sv})", m_session.c_str(), &options), token,
        &ScreenCastPortal::Start);
}

void ScreenCastPortal::Start(GVariant*) {
    GVariantBuilder options;
    const std::string token = BeginRequest(options);
    // The person's choice may come in here, so the wait is PortalRequest's 300 seconds, not
    // kCallMs.
    Ask("Start",
        g_variant_new("(osa{sv})", m_session.c_str(), m_request.parentWindow.c_str(), &options),
        token, &ScreenCastPortal::OpenRemote);
}

void ScreenCastPortal::OpenRemote(GVariant* started) {
    const gchar* restore = nullptr;
    // Taken before the streams are looked at, so a token is kept even when a later step fails.
    if (g_variant_lookup(started, "restore_token", "&s", &restore))
        m_restoreToken = restore;
    GVariantIter* streams = nullptr;
    if (!g_variant_lookup(started, "streams", "a(ua{sv})", &streams)) {
        Finish("the desktop portal gave no stream");
        return;
    }
    GVariant* properties = nullptr;
    // One source was asked for, so only the first stream is read. The iterator is ours and is
    // freed before either way out.
    const bool any = g_variant_iter_next(streams, "(u@a{sv})", &m_stream.node, &properties);
    g_variant_iter_free(streams);
    if (!any) {
        Finish("the desktop portal gave no stream");
        return;
    }
    Variant owned(properties);
    // Both are optional, and a failed lookup leaves the members as they were. ScreenCast::Place
    // takes a size of 0 as not said and uses the picture's.
    g_variant_lookup(properties, "position", "(ii)", &m_stream.x, &m_stream.y);
    g_variant_lookup(properties, "size", "(ii)", &m_stream.width, &m_stream.height);
    // No handle token here: this method answers in its own reply, which carries the descriptor, so
    // it needs no PortalRequest.
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_dbus_connection_call_with_unix_fd_list(
        m_bus, kPortal, kPath, kScreenCast, "OpenPipeWireRemote",
        g_variant_new("(oa{sv})", m_session.c_str(), &options), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr, m_cancel, Callbacks::RemoteOpened, this);
}

void ScreenCastPortal::RemoteOpened(int fd) {
    // Stored before Finish, as the owner may want the remote within the callback.
    m_remote.Reset(fd);
    Finish({});
}

} // namespace platform::screencast
