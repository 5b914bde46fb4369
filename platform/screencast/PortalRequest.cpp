// A request of the portal's, its reply and its Response, on the main loop.
#include "platform/screencast/PortalRequest.h"

#include "platform/screencast/GLibOwners.h"

#include <utility>

namespace platform::screencast {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr unsigned kAnswerSeconds = 300;
constexpr int kCallMs = 10'000;

} // namespace

struct PortalRequest::Callbacks {
    // The call's own reply only names the request object: the answer is
    // its Response, unless the call failed.
    static void Replied(GObject* bus, GAsyncResult* result, gpointer data) {
        GError* raw = nullptr;
        Variant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw));
        OwnedError error(raw);
        if (Cancelled(error.p))
            return; // the request is gone
        auto* self = static_cast<PortalRequest*>(data);
        if (!reply.p)
            self->Answer(std::string("the desktop portal refused ") + self->m_method + " (" +
                             Text(error.p) + ")",
                         nullptr);
    }

    // What a request answered: 0 granted, 1 cancelled by the person, 2 refused.
    static void Responded(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer data) {
        guint32 code = 2;
        GVariant* raw = nullptr;
        g_variant_get(parameters, "(u@a{sv})", &code, &raw);
        Variant results(raw);
        auto* self = static_cast<PortalRequest*>(data);
        if (code == 1)
            self->Answer("the screen cast was cancelled", nullptr);
        else if (code != 0)
            self->Answer("the desktop refused the screen cast", nullptr);
        else
            self->Answer({}, results.p);
    }

    static gboolean Late(gpointer data) {
        auto* self = static_cast<PortalRequest*>(data);
        self->m_late.Ended();
        self->Answer(std::string("the desktop portal did not answer ") + self->m_method, nullptr);
        return G_SOURCE_REMOVE;
    }
};

PortalRequest::PortalRequest(GDBusConnection* bus, const std::string& sender, const char* method,
                             GVariant* arguments, const std::string& token, Answered answered)
    : m_bus(bus), m_method(method), m_answered(std::move(answered)), m_cancel(g_cancellable_new()) {
    // Listened for before the call, so that no answer can come first.
    const std::string path = std::string(kPath) + "/request/" + sender + "/" + token;
    m_subscription = g_dbus_connection_signal_subscribe(
        m_bus, kPortal, kRequest, "Response", path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NO_MATCH_RULE, Callbacks::Responded, this, nullptr);
    g_dbus_connection_call(m_bus, kPortal, kPath, kScreenCast, method, arguments,
                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallMs, m_cancel,
                           Callbacks::Replied, this);
    m_late.Hold(g_timeout_add_seconds(kAnswerSeconds, Callbacks::Late, this));
}

PortalRequest::~PortalRequest() {
    // A reply on its way finds the call cancelled and this not touched.
    g_cancellable_cancel(m_cancel);
    g_object_unref(m_cancel);
    if (m_subscription)
        g_dbus_connection_signal_unsubscribe(m_bus, m_subscription);
}

void PortalRequest::Answer(const std::string& error, GVariant* results) {
    if (m_subscription)
        g_dbus_connection_signal_unsubscribe(m_bus, std::exchange(m_subscription, 0u));
    m_late.Remove();
    // Told last, from a copy: the owner may let this go meanwhile.
    const Answered answered = std::move(m_answered);
    if (answered)
        answered(error, results);
}

} // namespace platform::screencast
