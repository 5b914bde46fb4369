// GLib's objects released by their owners on every path, and the text of
// a failed call. Private to platform/screencast.
#pragma once

#include <gio/gio.h>

#include <string>

namespace platform::screencast {

template <typename T, void (*Free)(T*)> struct Owned {
    T* p = nullptr;
    Owned() = default;
    explicit Owned(T* q) : p(q) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() {
        if (p)
            Free(p);
    }
};
inline void FreeError(GError* e) {
    g_error_free(e);
}
using OwnedError = Owned<GError, FreeError>;
using Variant = Owned<GVariant, g_variant_unref>;

// Whether a call ended because its owner went (then it must not be told).
inline bool Cancelled(const GError* error) {
    return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// The text of a failed call, without GDBus's own prefix.
inline std::string Text(const GError* error) {
    if (!error)
        return "no answer";
    std::string text = error->message;
    if (g_dbus_error_is_remote_error(error)) {
        gchar* name = g_dbus_error_get_remote_error(error);
        const std::string prefix = std::string("GDBus.Error:") + name + ": ";
        g_free(name);
        if (text.rfind(prefix, 0) == 0)
            text.erase(0, prefix.size());
    }
    return text;
}

} // namespace platform::screencast
