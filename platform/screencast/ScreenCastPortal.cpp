// The ScreenCast handshake with org.freedesktop.portal.Desktop on GDBus.
#include "platform/screencast/ScreenCastPortal.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

namespace platform::screencast {
namespace {

// Runs the portal's steps in a fixed order: connect to the session bus, create a session, select a
// monitor, start it, then fetch the PipeWire descriptor. Each step needs what the earlier ones
// stored in the object (bus, session handle, cursor modes), and the first failure leaves its text
// in m_error and stops the chain. Session creation, selection and start go through Request, which
// turns the portal's later Response signal into a blocking call; the property read and the
// descriptor fetch are answered directly. The destructor closes the session, so the object must
// live as long as the stream is used.
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
// A person may take a while over the compositor's dialog; a portal that
// says nothing for this long is not coming back.
constexpr unsigned kAnswerSeconds = 300;
// Bounds only the direct reply to a method call; the person's decision arrives later as a signal
// and has kAnswerSeconds instead.
constexpr int kCallMs = 10'000;

constexpr unsigned kMonitor = 1;
// Bits of one mask: a portal that reports 3 offers both, and SelectSources tests the one it wants.
constexpr unsigned kPointerHidden = 1, kPointerEmbedded = 2;
constexpr unsigned kPersistUntilRevoked = 2;

// A GLib object released by its owner on every path.
template <typename T, void (*Free)(T*)> struct Owned {
    // Left public so that GLib callbacks can store a reference they were given; null means nothing
    // to free.
    T* p = nullptr;
    Owned() = default;
    explicit Owned(T* q) : p(q) {}
    // A copy would free the same object twice.
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() {
        if (p)
            Free(p);
    }
};
void FreeError(GError* e) {
    g_error_free(e);
}
using OwnedError = Owned<GError, FreeError>;
using Variant = Owned<GVariant, g_variant_unref>;

// The text of a failed call, without GDBus's own prefix.
std::string Text(const GError* error) {
    // A call can lack its result without setting an error, as when OpenRemote gets a reply but no
    // descriptor list.
    if (!error)
        return "no answer";
    std::string text = error->message;
    // A remote error's message reads "GDBus.Error:org.freedesktop.DBus.Error.AccessDenied: text";
    // only "text" is kept. Local errors carry no such prefix and pass unchanged.
    if (g_dbus_error_is_remote_error(error)) {
        gchar* name = g_dbus_error_get_remote_error(error);
        const std::string prefix = std::string("GDBus.Error:") + name + ": ";
        g_free(name);
        if (text.rfind(prefix, 0) == 0)
            text.erase(0, prefix.size());
    }
    return text;
}

// The session bus's address, from the environment or the usual socket of
// the user's session; never one started for the occasion (GLib would
// launch a bus of its own, where no portal lives).
std::string SessionBus() {
    // A non-empty variable wins without a check that anything listens there; a dead address shows
    // up as a failed connection in Connect.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    // Only an existing socket counts: with XDG_RUNTIME_DIR at /run/user/1000 the result is
    // unix:path=/run/user/1000/bus. Otherwise the empty result makes Connect fail before GLib is
    // asked for a bus.
    if (runtime && *runtime && ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 &&
        S_ISSOCK(st.st_mode))
        return "unix:path=" + std::string(runtime) + "/bus";
    return {};
}

} // namespace

// What a request answered: 0 granted, 1 cancelled by the person, 2 refused.
struct ScreenCastPortal::Response {
    bool arrived = false;
    unsigned code = 2;
    Variant results;
};

// The session is closed while the bus is still held, and only if CreateSession got a handle, so an
// object used just for Reach sends nothing. The reply is ignored, but the call can block for up to
// kCallMs.
ScreenCastPortal::~ScreenCastPortal() {
    if (m_bus && !m_session.empty()) {
        g_dbus_connection_call_sync(m_bus, kPortal, m_session.c_str(),
                                    "org.freedesktop.portal.Session", "Close", nullptr, nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr, nullptr);
    }
    if (m_bus)
        g_object_unref(m_bus);
    if (m_context)
        g_main_context_unref(m_context);
}

bool ScreenCastPortal::Fail(const std::string& error) {
    m_error = error;
    return false;
}

bool ScreenCastPortal::Open(bool pointer, const std::string& restoreToken) {
    if (!Connect())
        return false;
    // GDBus delivers a signal to the context that was the thread's default at subscription.
    // Without this push, the Response would go to another context and the loop in Request, which
    // runs only m_context, would wait until its timeout.
    g_main_context_push_thread_default(m_context);
    const bool ok =
        CreateSession() && SelectSources(pointer, restoreToken) && Start() && OpenRemote();
    g_main_context_pop_thread_default(m_context);
    return ok;
}

// Needs no context pushed, since Connect makes only synchronous calls and subscribes to nothing.
bool ScreenCastPortal::Reach() {
    return Connect();
}

bool ScreenCastPortal::Connect() {
    const std::string address = SessionBus();
    if (address.empty())
        return Fail("there is no session bus to reach the desktop portal on");
    GError* raw = nullptr;
    // The connection is private to this object, not GLib's shared one. The message bus flag makes
    // GLib register with the bus, which gives the unique name read below.
    m_bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw);
    OwnedError error(raw);
    if (!m_bus)
        return Fail("the session bus could not be reached (" + Text(error.p) + ")");
    // A context of its own lets Request wait without dispatching the application's other events in
    // the meantime.
    m_context = g_main_context_new();
    std::string sender = g_dbus_connection_get_unique_name(m_bus);
    // Request paths spell the unique name without its colon and with underscores for dots: ":1.42"
    // becomes "1_42".
    sender.erase(0, 1);
    std::replace(sender.begin(), sender.end(), '.', '_');
    m_sender = sender;
    // The portal's own property says whether it casts screens at all.
    raw = nullptr;
    // The read serves twice: failure means no screen cast interface answers, and the value tells
    // SelectSources which cursor modes it may ask for.
    Variant modes(g_dbus_connection_call_sync(
        m_bus, kPortal, kPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kScreenCast, "AvailableCursorModes"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr, &raw));
    OwnedError noModes(raw);
    if (!modes.p)
        return Fail("the desktop portal does not offer screen casts (" + Text(noModes.p) + ")");
    GVariant* inner = nullptr;
    g_variant_get(modes.p, "(v)", &inner);
    Variant value(inner);
    // With a value of another type the mask stays 0, and SelectSources then names no cursor mode.
    if (g_variant_is_of_type(value.p, G_VARIANT_TYPE_UINT32))
        m_cursorModes = g_variant_get_uint32(value.p);
    return true;
}

// Calls `method`, whose answer comes as the Response of a request object
// named by `token`, and waits for it.
bool ScreenCastPortal::Request(const char* method, GVariant* arguments, const std::string& token,
                               Response& response) {
    // The path is worked out beforehand from sender and token, so the subscription can precede the
    // call; a Response sent right after the reply would otherwise be missed.
    const std::string path = std::string(kPath) + "/request/" + m_sender + "/" + token;
    const auto answered = [](GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar*, GVariant* parameters, gpointer data) {
        auto* r = static_cast<Response*>(data);
        GVariant* results = nullptr;
        // The "@" yields a new reference to the dictionary, which the Response then owns and
        // releases.
        g_variant_get(parameters, "(u@a{sv})", &r->code, &results);
        r->results.p = results;
        r->arrived = true;
    };
    // No match rule is needed because the portal addresses the Response to this connection. The
    // callback writes into the caller's `response`, so the subscription must end before this
    // function returns.
    const guint subscription = g_dbus_connection_signal_subscribe(
        m_bus, kPortal, kRequest, "Response", path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NO_MATCH_RULE, answered, &response, nullptr);
    GError* raw = nullptr;
    Variant reply(g_dbus_connection_call_sync(m_bus, kPortal, kPath, kScreenCast, method, arguments,
                                              G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
                                              kCallMs, nullptr, &raw));
    OwnedError error(raw);
    bool late = false;
    GSource* timeout = g_timeout_source_new_seconds(kAnswerSeconds);
    g_source_set_callback(
        timeout,
        [](gpointer data) {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &late, nullptr);
    g_source_attach(timeout, m_context);
    // Each pass blocks until a source is ready; the timeout is attached to the same context so
    // that it can wake a wait that no signal ends. A failed call skips the loop, as no Response
    // will follow it.
    while (reply.p && !response.arrived && !late)
        g_main_context_iteration(m_context, TRUE);
    // Destroyed even if it has already fired, which does no harm; left attached, it could later
    // write to `late` after this frame is gone.
    g_source_destroy(timeout);
    g_source_unref(timeout);
    g_dbus_connection_signal_unsubscribe(m_bus, subscription);
    if (!reply.p)
        return Fail(std::string("the desktop portal refused ") + method + " (" + Text(error.p) +
                    ")");
    if (!response.arrived)
        return Fail(std::string("the desktop portal did not answer ") + method);
    if (response.code == 1)
        return Fail("the screen cast was cancelled");
    if (response.code != 0)
        return Fail("the desktop refused the screen cast");
    return true;
}

std::string ScreenCastPortal::BeginRequest(GVariantBuilder& options) {
    // The counter keeps tokens distinct within the connection, so a late Response to one request
    // cannot be taken for the next one's.
    const std::string token = "vistrel" + std::to_string(++m_requests);
    // Leaves the builder open for the caller's own options; the g_variant_new that takes it
    // finishes it and frees its contents.
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    return token;
}

bool ScreenCastPortal::CreateSession() {
    GVariantBuilder options;
    const std::string token = BeginRequest(options);
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string(token.c_str()));
    Response response;
    if (!Request("CreateSession", g_variant_new("(a{sv})", &options), token, response))
        return false;
    // "&s" borrows the text from the results, so it is copied into m_session before `response`
    // goes.
    const gchar* handle = nullptr;
    if (!response.results.p ||
        !g_variant_lookup(response.results.p, "session_handle", "&s", &handle))
        return Fail("the desktop portal made no screen cast session");
    m_session = handle;
    return true;
}

bool ScreenCastPortal::SelectSources(bool pointer, const std::string& restoreToken) {
    GVariantBuilder options;
    const std::string token = BeginRequest(options);
    g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(kMonitor));
    g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(FALSE));
    const unsigned wanted = pointer ? kPointerEmbedded : kPointerHidden;
    // A mode the portal did not list is left out rather than sent: with a mask of 1 and the
    // pointer wanted, 1 & 2 is 0 and the portal's default applies.
    if (m_cursorModes & wanted)
        g_variant_builder_add(&options, "{sv}", "cursor_mode", g_variant_new_uint32(wanted));
    g_variant_builder_add(&options, "{sv}", "persist_mode",
                          g_variant_new_uint32(kPersistUntilRevoked));
    if (!restoreToken.empty())
        g_variant_builder_add(&options, "{sv}", "restore_token",
                              g_variant_new_string(restoreToken.c_str()));
    Response response;
    return Request("SelectSources", g_variant_new("(oa{sv})", m_session.c_str(), &options), token,
                   response);
}

bool ScreenCastPortal::Start() {
    GVariantBuilder options;
    const std::string token = BeginRequest(options);
    Response response;
    if (!Request("Start", g_variant_new("(osa{sv})", m_session.c_str(), "", &options), token,
                 response))
        return false;
    // When no token is given m_restoreToken stays empty, and the caller keeps the one it had.
    const gchar* restore = nullptr;
    if (g_variant_lookup(response.results.p, "restore_token", "&s", &restore))
        m_restoreToken = restore;
    GVariantIter* streams = nullptr;
    if (!g_variant_lookup(response.results.p, "streams", "a(ua{sv})", &streams))
        return Fail("the desktop portal gave no stream");
    GVariant* properties = nullptr;
    // Only the first stream is read, as SelectSources asked for a single one. `properties` comes
    // as a new reference, owned below.
    const bool any = g_variant_iter_next(streams, "(u@a{sv})", &m_stream.node, &properties);
    g_variant_iter_free(streams);
    if (!any)
        return Fail("the desktop portal gave no stream");
    Variant owned(properties);
    // A lookup that finds nothing leaves its targets alone, so an unsaid position or size stays 0;
    // the opener of the cast then takes the size from the first frame.
    g_variant_lookup(properties, "position", "(ii)", &m_stream.x, &m_stream.y);
    g_variant_lookup(properties, "size", "(ii)", &m_stream.width, &m_stream.height);
    return true;
}

// Answered in the method reply itself, so there is no request token and no wait for a Response.
bool ScreenCastPortal::OpenRemote() {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    GUnixFDList* fds = nullptr;
    GError* raw = nullptr;
    Variant reply(g_dbus_connection_call_with_unix_fd_list_sync(
        m_bus, kPortal, kPath, kScreenCast, "OpenPipeWireRemote",
        g_variant_new("(oa{sv})", m_session.c_str(), &options), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr, &fds, nullptr, &raw));
    OwnedError error(raw);
    if (!reply.p || !fds)
        return Fail("the desktop portal gave no PipeWire remote (" + Text(error.p) + ")");
    // The reply carries an index into the descriptor list sent beside it, not a descriptor.
    gint index = -1;
    g_variant_get(reply.p, "(h)", &index);
    raw = nullptr;
    // Returns a duplicate, which outlives the list released below and is ours to close; m_remote
    // takes it over until TakeRemote moves it out.
    const int fd = g_unix_fd_list_get(fds, index, &raw);
    OwnedError noFd(raw);
    g_object_unref(fds);
    if (fd < 0)
        return Fail("the desktop portal gave no PipeWire remote (" + Text(noFd.p) + ")");
    m_remote.Reset(fd);
    return true;
}

} // namespace platform::screencast
