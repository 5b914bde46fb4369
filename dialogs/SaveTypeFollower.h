// Keeps the name and the file type of a GTK save dialog in step: choosing
// a type gives the name that type's extension, and typing a name with the
// extension of another type chooses that type. (GTK's own file chooser
// leaves the name alone when the type changes.)
#pragma once

#include <string>
#include <vector>

class wxFileDialog;
typedef struct _GtkWidget GtkWidget;

class SaveTypeFollower {
public:
    // `extensions`: each type's, in the dialog's order, without the dot.
    SaveTypeFollower(wxFileDialog& dialog, std::vector<std::string> extensions);
    ~SaveTypeFollower();
    SaveTypeFollower(const SaveTypeFollower&) = delete;
    SaveTypeFollower& operator=(const SaveTypeFollower&) = delete;

    // The type whose extension `name` has, or -1.
    int TypeOf(const std::string& name) const;
    // `name` with the extension of type `type` in place of a type's own (or
    // added when it has none).
    std::string WithTypeOf(const std::string& name, int type) const;

private:
    static void OnTypeChosen(void* chooser, void* spec, SaveTypeFollower* self);
    static void OnNameTyped(void* entry, SaveTypeFollower* self);
    void FollowType();
    void FollowName();

    GtkWidget* m_chooser = nullptr;
    GtkWidget* m_entry = nullptr;
    std::vector<std::string> m_extensions;
    unsigned long m_typeHandler = 0;
    unsigned long m_nameHandler = 0;
    bool m_busy = false;
};
