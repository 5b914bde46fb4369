// The frame's GTK and GDK calls.
#include "app/FrameToolkit.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/menuitem.h>
#include <wx/window.h>

#include <map>

namespace frametoolkit {

namespace {

GdkKeymap* Keymap() {
    GdkDisplay* display = gdk_display_get_default();
    return display ? gdk_keymap_get_for_display(display) : nullptr;
}

using Watcher = void (*)(void*);
// The owners watching, by owner; only the main thread touches it.
std::map<void*, Watcher>& Watchers() {
    static std::map<void*, Watcher> watchers;
    return watchers;
}

extern "C" void OnKeymapState(GdkKeymap*, gpointer owner) {
    const auto found = Watchers().find(owner);
    if (found != Watchers().end())
        found->second(owner);
}

} // namespace

void ShowCtrlKeyLabel(wxMenuItem* item, char key) {
    // The key is only labelled: the frame's accelerator table alone makes
    // keys act, where Ctrl+C, Ctrl+V and Ctrl+T start none of the items
    // that name them.
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(item->GetMenuItem()));
    if (label && GTK_IS_ACCEL_LABEL(label))
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), guint(key), GDK_CONTROL_MASK);
}

bool ReadLockKeys(LockKeys& keys) {
    GdkKeymap* keymap = Keymap();
    if (!keymap)
        return false;
    keys.caps = gdk_keymap_get_caps_lock_state(keymap) != FALSE;
    keys.num = gdk_keymap_get_num_lock_state(keymap) != FALSE;
    keys.scroll = gdk_keymap_get_scroll_lock_state(keymap) != FALSE;
    return true;
}

void WatchLockKeys(void (*changed)(void* owner), void* owner) {
    GdkKeymap* keymap = Keymap();
    if (!keymap)
        return;
    Watchers()[owner] = changed;
    g_signal_connect(keymap, "state-changed", G_CALLBACK(OnKeymapState), owner);
}

void StopWatchingLockKeys(void* owner) {
    if (GdkKeymap* keymap = Keymap())
        g_signal_handlers_disconnect_by_data(keymap, owner);
    Watchers().erase(owner);
}

unsigned long XWindowOf(const wxWindow& window) {
    GtkWidget* widget = window.GetHandle();
    GdkWindow* gdkWindow = widget ? gtk_widget_get_window(widget) : nullptr;
    if (!gdkWindow || !GDK_IS_X11_WINDOW(gdkWindow))
        return 0;
    return GDK_WINDOW_XID(gdkWindow);
}

void* ToolkitXDisplay() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return nullptr;
    return gdk_x11_display_get_xdisplay(display);
}

} // namespace frametoolkit
