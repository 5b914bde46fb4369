// Keeps the name and the file type of a GTK save dialog in step.
#include "dialogs/SaveTypeFollower.h"

#include <gtk/gtk.h>
#include <wx/filedlg.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace {

// The entry where the name is typed, somewhere inside the dialog.
GtkWidget* FindNameEntry(GtkWidget* widget) {
    // This entry class is private to GTK and has no public type check, so it is recognised by its
    // type name.
    if (GTK_IS_ENTRY(widget) && std::string(G_OBJECT_TYPE_NAME(widget)) == "GtkFileChooserEntry")
        return widget;
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* c = children; c && !found; c = c->next)
        found = FindNameEntry(GTK_WIDGET(c->data));
    // Only the list is freed; the widgets in it still belong to the container.
    g_list_free(children);
    return found;
}

std::string Lower(std::string text) {
    // std::tolower is undefined for negative values, hence the unsigned char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

} // namespace

SaveTypeFollower::SaveTypeFollower(wxFileDialog& dialog, std::vector<std::string> extensions)
    : m_extensions(std::move(extensions)) {
    GtkWidget* widget = dialog.GetHandle();
    // Without a GTK file chooser no signal is connected, but TypeOf and WithTypeOf still work.
    if (!widget || !GTK_IS_FILE_CHOOSER(widget))
        return;
    m_chooser = widget;
    m_typeHandler = g_signal_connect(widget, "notify::filter", G_CALLBACK(OnTypeChosen), this);
    m_entry = FindNameEntry(widget);
    if (m_entry)
        m_nameHandler = g_signal_connect(m_entry, "changed", G_CALLBACK(OnNameTyped), this);
}

// The handlers hold a raw pointer to this object, so they must go before it does. The dialog has
// to outlive the follower, whose widgets are used here.
SaveTypeFollower::~SaveTypeFollower() {
    if (m_chooser && m_typeHandler)
        g_signal_handler_disconnect(m_chooser, m_typeHandler);
    if (m_entry && m_nameHandler)
        g_signal_handler_disconnect(m_entry, m_nameHandler);
}

int SaveTypeFollower::TypeOf(const std::string& name) const {
    const auto dot = name.find_last_of('.');
    const auto slash = name.find_last_of('/');
    // A dot before the last slash belongs to a folder: /a.b/movie has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return -1;
    // Only the name is lowered, so the stored extensions must be lower case to match.
    const std::string extension = Lower(name.substr(dot + 1));
    for (std::size_t n = 0; n < m_extensions.size(); ++n)
        if (m_extensions[n] == extension)
            return int(n);
    return -1;
}

std::string SaveTypeFollower::WithTypeOf(const std::string& name, int type) const {
    if (type < 0 || std::size_t(type) >= m_extensions.size())
        return name;
    // With types avi and bmp, type 1 turns clip.avi into clip.bmp, but clip.v2 into clip.v2.bmp,
    // since v2 is no type's extension.
    const std::string base = TypeOf(name) >= 0 ? name.substr(0, name.find_last_of('.')) : name;
    return base + "." + m_extensions[std::size_t(type)];
}

void SaveTypeFollower::OnTypeChosen(void*, void*, SaveTypeFollower* self) {
    self->FollowType();
}

void SaveTypeFollower::OnNameTyped(void*, SaveTypeFollower* self) {
    self->FollowName();
}

void SaveTypeFollower::FollowType() {
    if (m_busy)
        return;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(m_chooser);
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    // A filter's position in the chooser is its type number; with no filter found this is -1 and
    // the name stays unchanged.
    const int type = g_slist_index(filters, gtk_file_chooser_get_filter(chooser));
    g_slist_free(filters);
    gchar* current = gtk_file_chooser_get_current_name(chooser);
    const std::string name = current ? current : "";
    g_free(current);
    const std::string wanted = WithTypeOf(name, type);
    if (name.empty() || wanted == name)
        return;
    // Setting the name can raise "changed" on the entry, and the flag keeps FollowName from
    // answering it.
    m_busy = true;
    gtk_file_chooser_set_current_name(chooser, wanted.c_str());
    m_busy = false;
}

void SaveTypeFollower::FollowName() {
    if (m_busy)
        return;
    const int type = TypeOf(gtk_entry_get_text(GTK_ENTRY(m_entry)));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(m_chooser);
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    gpointer filter = type >= 0 ? g_slist_nth_data(filters, guint(type)) : nullptr;
    g_slist_free(filters);
    // A name with no known extension leaves the chosen type alone.
    if (!filter || filter == gtk_file_chooser_get_filter(chooser))
        return;
    // Setting the filter raises notify::filter, and without the flag FollowType could rewrite the
    // name during typing.
    m_busy = true;
    gtk_file_chooser_set_filter(chooser, GTK_FILE_FILTER(filter));
    m_busy = false;
}
